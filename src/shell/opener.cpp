#include "shell/opener.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace qt::shell {

namespace {

const char* replacement_opener() {
  const char* p = std::getenv("QUARRYTIDE_OPENER");
  return p && *p ? p : nullptr;
}

std::string take_message(GError* err) {
  std::string msg = err ? err->message : "unknown error";
  if (err) g_error_free(err);
  return msg;
}

core::Status spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  GError* err = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &err))
    return core::fail(core::AppError::shell(take_message(err)));
  return {};
}

core::Status open_with_default(const std::string& uri) {
  GError* err = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) return core::fail(core::AppError::shell(take_message(err)));
  return {};
}

std::string file_uri(const std::filesystem::path& p) {
  char* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

struct RevealRequest {
  std::filesystem::path path;
  std::function<void(core::Status)> done;
};

void on_show_items(GObject* source, GAsyncResult* res, gpointer data) {
  std::unique_ptr<RevealRequest> req(static_cast<RevealRequest*>(data));
  GError* err = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &err);
  if (reply) {
    g_variant_unref(reply);
    req->done({});
    return;
  }
  g_error_free(err);
  // No file manager that selects items: open the folder instead.
  req->done(open_with_default(file_uri(req->path.parent_path())));
}

}  // namespace

core::Status open_url(const std::string& url) {
  if (const char* prog = replacement_opener()) return spawn({prog, url});
  return open_with_default(url);
}

void reveal_item(const std::string& path, std::function<void(core::Status)> done) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::canonical(path, ec);
  if (ec) return done(core::fail(core::io_error(ec)));
  if (const char* prog = replacement_opener()) return done(spawn({prog, "--reveal", p.string()}));

  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return done(open_with_default(file_uri(p.parent_path())));
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", file_uri(p).c_str());
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_show_items,
                         new RevealRequest{p, std::move(done)});
  g_object_unref(bus);
}

}  // namespace qt::shell

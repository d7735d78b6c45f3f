/*
 * Opens addresses and shows files either through a replacement program or through GIO and the
 * session bus. Both entry points first wrap the caller's callback in a logging one, so that early
 * errors are logged and reported like late ones. Work that ends later keeps the callback on the
 * heap: the child watch and the D-Bus reply each receive a pointer and free it when they run.
 * Those two need a running main loop, while a plain GIO launch reports before the call returns.
 */
#include "shell/opener.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/log.hpp"

namespace qt::shell {

namespace {

constexpr const char* kTarget = "quarrytide_lib::shell";

// A variable set to the empty string counts as unset.
const char* replacement_opener() {
  const char* p = std::getenv("QUARRYTIDE_OPENER");
  return p && *p ? p : nullptr;
}

// Takes ownership of `err` and frees it, so callers must not touch it afterwards.
std::string take_message(GError* err) {
  std::string msg = err ? err->message : "unknown error";
  if (err) g_error_free(err);
  return msg;
}

using Done = std::function<void(core::Status)>;

// Reports the replacement program's end once it has been reaped.
void on_program_exit(GPid pid, gint wait_status, gpointer data) {
  std::unique_ptr<Done> done(static_cast<Done*>(data));
  g_spawn_close_pid(pid);
  GError* err = nullptr;
  if (g_spawn_check_wait_status(wait_status, &err)) return (*done)({});
  (*done)(core::fail(core::AppError::shell(take_message(err))));
}

// Starts the replacement program and reports how it ended.
void spawn(std::vector<std::string> args, Done done) {
  // The pointers borrow the buffers of `args`, which must stay unchanged until the spawn call
  // returns; the null ends the list.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  GError* err = nullptr;
  GPid pid = 0;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib would reap the child itself, and the watch below could
  // not learn its exit status.
  if (!g_spawn_async(nullptr, argv.data(), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                     nullptr, &pid, &err))
    return done(core::fail(core::AppError::shell(take_message(err))));
  g_child_watch_add(pid, on_program_exit, new Done(std::move(done)));
}

// Logs a failure with what was to be opened, then reports the outcome.
Done logged(std::string what, Done done) {
  return [what = std::move(what), done = std::move(done)](core::Status st) {
    if (!st) core::log::warn(kTarget, "could not open {}: {}", what, st.error().payload());
    done(std::move(st));
  };
}

core::Status open_with_default(const std::string& uri) {
  GError* err = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) return core::fail(core::AppError::shell(take_message(err)));
  return {};
}

// Needs an absolute path; a failed conversion gives an empty string.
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

void open_url(const std::string& url, std::function<void(core::Status)> on_done) {
  Done done = logged(url, std::move(on_done));
  if (const char* prog = replacement_opener()) return spawn({prog, url}, std::move(done));
  done(open_with_default(url));
}

void reveal_item(const std::string& path, std::function<void(core::Status)> on_done) {
  Done done = logged(path, std::move(on_done));
  std::error_code ec;
  std::filesystem::path p = std::filesystem::canonical(path, ec);
  // canonical() fails for a path that does not exist, so that error comes before anything is
  // started; success gives the absolute path that file_uri needs.
  if (ec) return done(core::fail(core::io_error(ec)));
  if (const char* prog = replacement_opener()) return spawn({prog, "--reveal", p.string()}, std::move(done));

  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return done(open_with_default(file_uri(p.parent_path())));
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", file_uri(p).c_str());
  // After 5000 ms without a reply the call fails, and on_show_items then opens the parent folder.
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_show_items,
                         new RevealRequest{p, std::move(done)});
  g_object_unref(bus);
}

}  // namespace qt::shell

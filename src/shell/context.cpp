/*
 * Assembles the application context: package data, the embedded file and access tables, the start
 * address and the window icons. Icons are unpacked from their own embedded table and decoded one
 * by one through GdkPixbufLoader. A bad development address fails the whole build, while a bad
 * icon is only logged and leaves the window without icons.
 */
#include "shell/context.hpp"

#include <gio/gio.h>

#include "build_settings.hpp"
#include "core/log.hpp"
#include "shell/assets.hpp"

namespace qt::shell {

namespace {

// The sizes of the window icon; the window manager picks the one it needs.
constexpr const char* kIconSizes[] = {"/16x16.png", "/24x24.png", "/32x32.png",
                                      "/48x48.png", "/64x64.png", "/256x256.png"};

// On success the caller owns one reference to the pixbuf.
core::Result<GdkPixbuf*> decode_icon(const char* path) {
  const EmbeddedFile* file = table_find(kIconFiles, path);
  if (!file) return core::fail(core::AppError::shell(std::string("icon ") + path + " is not embedded"));
  auto png = TRY(inflate(*file));
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  GError* err = nullptr;
  if (!loader) return core::fail(core::AppError::shell("no PNG loader"));
  // Closing is part of decoding, as errors such as a cut-off image may show up only there. If the
  // write fails, close is skipped.
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), &err) &&
            gdk_pixbuf_loader_close(loader, &err);
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // The loader owns the pixbuf it hands out, so it needs a reference of its own before the loader
  // is released.
  if (pixbuf) g_object_ref(pixbuf);
  // A loader must be closed before its last reference goes. After a failed write this does it;
  // after a failed close it has no further effect.
  if (!ok) gdk_pixbuf_loader_close(loader, nullptr);
  g_object_unref(loader);
  if (!pixbuf) {
    std::string why = err ? err->message : "no image";
    if (err) g_error_free(err);
    return core::fail(core::AppError::shell(std::string(path) + ": " + why));
  }
  return pixbuf;
}

}  // namespace

core::Result<AppContext> build_context() {
  AppContext ctx;
  // The values are matched by position, so they must follow the field order of PackageInfo.
  ctx.package = PackageInfo{build::kProductName, build::kVersion, build::kAppIdentifier,
                            "QUARRYTIDE \u2013 Minecraft Launcher", "quarrytide"};
  ctx.files = &kUiFiles;
  ctx.access = &AccessTable::app();
#ifdef QUARRYTIDE_DEV_URL
  ctx.dev_url = QUARRYTIDE_DEV_URL;
  if (!g_uri_is_valid(ctx.dev_url.c_str(), G_URI_FLAGS_NONE, nullptr))
    return core::fail(core::AppError::config("invalid development server address " + ctx.dev_url));
  ctx.start_url = ctx.dev_url;
#else
  ctx.start_url = std::string(kStartUrl);
#endif

  for (const char* path : kIconSizes) {
    auto icon = decode_icon(path);
    if (!icon) {
      core::log::warn("quarrytide_lib", "failed to load the default window icon from the application icon resource: {}",
                      icon.error().payload());
      // The icons come as a full set or not at all: those already decoded are released and the
      // list emptied, so no released pointer stays behind.
      for (GdkPixbuf* p : ctx.icons) g_object_unref(p);
      ctx.icons.clear();
      break;
    }
    ctx.icons.push_back(*icon);
  }
  return ctx;
}

}  // namespace qt::shell

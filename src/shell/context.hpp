#pragma once
// The application context: everything the window is built from, assembled
// once at start (on a thread of its own) and read-only afterwards.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>
#include <vector>

#include "core/error.hpp"
#include "shell/access.hpp"
#include "shell/file_table.hpp"

namespace qt::shell {

struct PackageInfo {
  std::string product_name;  // "QUARRYTIDE"
  std::string version;       // build::kVersion
  std::string identifier;    // names the per-user folders
  std::string description;
  std::string package_name;
};

struct WindowConfig {
  std::string label = "main";
  std::string title = "QUARRYTIDE";
  int width = 1200;
  int height = 760;
  int min_width = 960;
  int min_height = 600;
  bool center = true;
};

struct AppContext {
  PackageInfo package;
  WindowConfig window;
  // The address the window opens: the embedded start page, or the development
  // server in a development build.
  std::string start_url;
  std::string dev_url;  // empty in a release build
  const FileTable* files = nullptr;
  const AccessTable* access = nullptr;
  // The window icon at several sizes; empty when the icons could not be read.
  std::vector<GdkPixbuf*> icons;
};

// Builds the context. Fails only when a constant is malformed.
core::Result<AppContext> build_context();

}  // namespace qt::shell

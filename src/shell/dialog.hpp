#pragma once
// Native open and save dialogs (GTK file choosers) for the page.

#include <gtk/gtk.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace qt::shell {

// Shows the dialog for `options` ({title, defaultPath, filters: [{name,
// extensions}], multiple, directory, canCreateDirectories}) and calls `done`
// on the main thread with the JSON answer: null when cancelled, else the
// chosen path (a list of paths for `multiple`).
void show_file_dialog(GtkWindow* parent, bool save, const nlohmann::json& options,
                      std::function<void(std::string json)> done);

}  // namespace qt::shell

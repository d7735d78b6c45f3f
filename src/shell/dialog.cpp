/*
 * Shows the native GTK file chooser for the page and reports the choice as JSON text.
 * show_file_dialog sets up the chooser from the page's options and returns while it is still open;
 * on_response later builds the answer, releases the dialog and calls the callback. The answer is
 * null when nothing was accepted, an array of paths when several may be chosen, and otherwise a
 * single path. Options of the wrong type are treated as absent.
 */
#include "shell/dialog.hpp"

#include <filesystem>
#include <memory>

#include "core/json.hpp"
#include "platform/user_dirs.hpp"
#include "shell/dialog_start.hpp"

namespace qt::shell {

namespace {

// Carries what the response handler needs past the return of show_file_dialog. The handler deletes
// it, so it must run just once for each dialog.
struct DialogState {
  GtkFileChooserNative* dialog;
  bool multiple;
  std::function<void(std::string)> done;
};

// The argument must be a JSON object. A missing key and a value that is not a string both give an
// empty string.
std::string text_option(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flag_option(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

// "png" -> "*.[pP][nN][gG]": GTK 3 patterns are case-sensitive.
std::string any_case_pattern(const std::string& ext) {
  std::string p = "*.";
  for (unsigned char c : ext) {
    if (g_ascii_isalpha(c)) {
      p += '[';
      p += static_cast<char>(g_ascii_tolower(c));
      p += static_cast<char>(g_ascii_toupper(c));
      p += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // In brackets a wildcard stands for itself, so "a*" becomes "*.[aA][*]" and matches only
      // names ending in a real asterisk.
      p += '[';
      p += static_cast<char>(c);
      p += ']';
    } else {
      p += static_cast<char>(c);
    }
  }
  return p;
}

void add_filters(GtkFileChooser* chooser, const nlohmann::json& options) {
  auto it = options.find("filters");
  if (it == options.end() || !it->is_array()) return;
  for (const auto& f : *it) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, text_option(f, "name").c_str());
    if (auto ex = f.find("extensions"); ex != f.end() && ex->is_array())
      for (const auto& e : *ex)
        if (e.is_string()) {
          std::string ext = e.get<std::string>();
          // A lone "*" means every file and is passed on as it is; any_case_pattern would make it
          // "*.[*]", which matches only names ending in ".*".
          gtk_file_filter_add_pattern(filter, ext == "*" ? "*" : any_case_pattern(ext).c_str());
        }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

void apply_default_path(GtkFileChooser* chooser, bool save, const std::string& value) {
  // Stays empty when opening, so only a save dialog gets a fallback folder.
  std::filesystem::path fallback;
  if (save) {
    const char* home = g_get_home_dir();
    fallback = save_fallback_folder(platform::downloads_dir(), home ? home : "/");
  }
  DialogStart start = dialog_start(save, value, fallback);
  if (start.file) gtk_file_chooser_set_filename(chooser, start.file->c_str());
  if (start.folder) gtk_file_chooser_set_current_folder(chooser, start.folder->c_str());
  // GTK accepts a typed-in name only in the save and create-folder modes, hence the check for
  // save.
  if (save && !start.name.empty()) gtk_file_chooser_set_current_name(chooser, start.name.c_str());
}

void on_response(GtkNativeDialog* dialog, int response, gpointer data) {
  // Takes over the state, which is then freed on return, after the callback has run.
  std::unique_ptr<DialogState> st(static_cast<DialogState*>(data));
  nlohmann::json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    nlohmann::json list = nlohmann::json::array();
    for (GSList* n = names; n; n = n->next) {
      // The path is copied into the JSON list before its GTK string is freed; the list nodes
      // themselves go afterwards in one call.
      list.push_back(static_cast<const char*>(n->data));
      g_free(n->data);
    }
    g_slist_free(names);
    if (st->multiple) answer = std::move(list);
    else if (!list.empty()) answer = list.front();
  }
  gtk_native_dialog_destroy(dialog);
  // Destroying a native dialog does not drop the reference its creator holds, so that is released
  // separately. Both happen before the callback, which therefore finds the dialog gone.
  g_object_unref(st->dialog);
  st->done(core::json::dump(answer));
}

}  // namespace

void show_file_dialog(GtkWindow* parent, bool save, const nlohmann::json& options,
                      std::function<void(std::string)> done) {
  const nlohmann::json o = options.is_object() ? options : nlohmann::json::object();
  // Saving ignores both flags, so a save dialog always answers with one path or null. If
  // "directory" and "multiple" are both set when opening, several folders can be chosen.
  const bool directory = !save && flag_option(o, "directory");
  const bool multiple = !save && flag_option(o, "multiple");
  GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = text_option(o, "title");
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), parent, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  // Without a boolean here GTK's own default stays in force.
  if (auto it = o.find("canCreateDirectories"); it != o.end() && it->is_boolean())
    gtk_file_chooser_set_create_folders(chooser, it->get<bool>());
  add_filters(chooser, o);
  apply_default_path(chooser, save, text_option(o, "defaultPath"));

  auto* st = new DialogState{dialog, multiple, std::move(done)};
  // Connected before the dialog is shown, so no response can be missed.
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), st);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace qt::shell

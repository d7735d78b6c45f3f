#pragma once
// The running desktop shell: the window "main" with its web view, the command
// bridge between the page and the back end, and the queue of answers and
// events flowing back to the page. Everything here except Outbox::push, the
// event sink, schedule_flush and the worker of the synchronous commands lives
// on the GTK main thread.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "commands/dispatcher.hpp"
#include "core/random.hpp"
#include "platform/folders.hpp"
#include "runtime/events.hpp"
#include "runtime/tasks.hpp"
#include "shell/context.hpp"
#include "shell/outbox.hpp"
#include "shell/serial_worker.hpp"
#include "state/app_state.hpp"

namespace qt::shell {

struct ShellOptions {
  bool automation = false;  // --automation: WebDriver may drive the window
  // Whether our files are served with the content security policy; off only
  // with --automation --no-content-policy, for the tests of what the shell
  // refuses by itself.
  bool content_policy = true;
};

class Shell;

// Back-end events, from any thread, into the shell's outbox.
class ShellEvents final : public runtime::EventSink {
 public:
  explicit ShellEvents(Outbox& out) : out_(out) {}
  void emit(std::string_view event, core::json::ordered payload) override;

 private:
  Outbox& out_;
};

class Shell {
 public:
  Shell(const AppContext& ctx, platform::AppFolders folders, ShellOptions opts);
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Builds the window and its web view (after gtk_init).
  void create_window();
  // Builds the application state and starts the background work; on failure
  // nothing is registered or started.
  core::Status setup_hook();
  // Shows the window and loads the start page.
  void start();
  // The window is gone: lets a synchronous command under way finish and drops
  // those still waiting.
  void finish_sync_calls() { sync_calls_.close(); }

  // ---- used by the window's signal handlers (window.cpp) --------------------
  void on_script_message(const std::string& text);
  void on_page_committed();
  void flush_outbox();
  // The page has taken delivery `number` (or it failed).
  void on_delivered(uint64_t number);
  // The wait for the next delivery is over.
  void on_flush_timer();

  const AppContext& context() const { return ctx_; }
  const ShellOptions& options() const { return opts_; }
  const platform::AppFolders& folders() const { return folders_; }
  WebKitWebView* view() const { return view_; }
  // The secret the top-level page's messages carry (see page_script.hpp).
  const std::string& bridge_seal() const { return bridge_seal_; }
  // The content security policy our files are served with; empty for none.
  const std::string& content_policy() const { return content_policy_; }
  GtkWindow* window() const { return GTK_WINDOW(window_); }

 private:
  // Counts the lines a delivery left out; logs them once the page keeps up again.
  void note_left_out(const LeftOut& now);
  // Arranges for flush_outbox to run on the main thread; callable from any
  // thread. flush_outbox keeps the pace of the deliveries.
  void schedule_flush();

  // One call from the page: answers at most once, to the page that made it.
  commands::Answer answer_for(const nlohmann::json& id);
  // The shell's own commands ("plugin:..."), one handler per name (builtins.cpp).
  using Builtin = void (Shell::*)(const std::string& cmd, const nlohmann::json& args, commands::Answer answer);
  using BuiltinTable = std::map<std::string, Builtin, std::less<>>;
  static const BuiltinTable& builtins();
  // Runs the shell's own command `cmd`; false when it has none of that name.
  bool run_builtin(const std::string& cmd, const nlohmann::json& args, commands::Answer answer);
  void builtin_file_dialog(const std::string& cmd, const nlohmann::json& args, commands::Answer answer);
  void builtin_open_url(const std::string& cmd, const nlohmann::json& args, commands::Answer answer);
  void builtin_reveal_item_in_dir(const std::string& cmd, const nlohmann::json& args, commands::Answer answer);
  void builtin_listen(const std::string& cmd, const nlohmann::json& args, commands::Answer answer);
  void builtin_unlisten(const std::string& cmd, const nlohmann::json& args, commands::Answer answer);
  bool run_automation_command(const std::string& cmd, const nlohmann::json& args, commands::Answer& answer);

  const AppContext& ctx_;
  platform::AppFolders folders_;
  ShellOptions opts_;

  const std::string bridge_seal_ = core::random::hex(16);
  std::string content_policy_;

  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;

  Outbox outbox_;
  // When the last delivery went out, and when the timer for the next one is
  // due (monotonic µs, 0 for no timer).
  int64_t last_flush_us_ = 0;
  int64_t flush_due_us_ = 0;
  // Deliveries handed over so far; whether the last is still with the page; and
  // whether more is waiting for the page meanwhile.
  uint64_t deliveries_ = 0;
  bool delivering_ = false;
  bool flush_waiting_ = false;
  // Lines of game output left out since the page last kept up, per instance.
  LeftOut left_out_;
  ShellEvents events_;
  runtime::TaskPool tasks_;
  std::unique_ptr<state::AppState> state_;
  std::optional<runtime::AppHandle> app_;
  // Synchronous commands run here, one after another in call order, off the
  // window's thread.
  SerialWorker sync_calls_;

  uint64_t page_ = 0;  // counts page loads; answers for an older page are dropped
  // Event subscriptions of the current page: name -> event ids.
  std::map<std::string, std::set<uint32_t>, std::less<>> listeners_;
  uint32_t next_event_id_ = 1;
};

// Creates the GTK window and the web view for `shell` (window.cpp).
void build_window(Shell& shell, GtkWidget*& window, WebKitWebView*& view);

}  // namespace qt::shell

// The command bridge: calls posted by the page are checked and handed to the
// shell's own commands or to the back end's dispatcher (synchronous commands
// to their worker, in call order; asynchronous ones to the pool); answers and
// events go back through the outbox, one script per frame at most.

#include <fmt/format.h>

#include "commands/startup.hpp"
#include "core/log.hpp"
#include "shell/assets.hpp"
#include "shell/shell.hpp"

namespace qt::shell {

namespace {

constexpr const char* kTarget = "quarrytide_lib::shell";

gboolean flush_source(gpointer data) {
  static_cast<Shell*>(data)->flush_outbox();
  return G_SOURCE_REMOVE;
}

std::string not_found(std::string_view cmd) { return json_string(fmt::format("Command {} not found", cmd)); }

}  // namespace

void ShellEvents::emit(std::string_view event, core::json::ordered payload) {
  out_.push(OutItem{OutItem::Kind::Event, std::string(event), core::json::dump(payload)});
}

Shell::Shell(const AppContext& ctx, platform::AppFolders folders, ShellOptions opts)
    : ctx_(ctx),
      folders_(std::move(folders)),
      opts_(opts),
      outbox_([this] { schedule_flush(); }),
      events_(outbox_) {}

void Shell::create_window() {
  build_window(*this, window_, view_);
  // Answers of calls still running when the window closes have nowhere to go.
  g_signal_connect_swapped(view_, "destroy", G_CALLBACK(+[](Shell* self) { self->view_ = nullptr; }), this);
}

core::Status Shell::setup_hook() {
  // The folders were resolved before the window was built (the web view keeps
  // its storage in the data folder); building the state creates them.
  auto state = TRY(commands::setup_state(folders_, commands::StartOptions{}));
  state_ = std::move(state);
  if (opts_.content_policy) content_policy_ = content_security_policy(state_->config.api_url);
  app_.emplace(runtime::AppHandle{*state_, events_, tasks_});
  commands::start_background_tasks(*app_);
  return {};
}

void Shell::start() {
  webkit_web_view_load_uri(view_, ctx_.start_url.c_str());
  gtk_widget_show_all(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void Shell::on_page_committed() {
  // A new page has its own calls and subscriptions.
  ++page_;
  listeners_.clear();
}

commands::Answer Shell::answer_for(const nlohmann::json& id) {
  if (!id.is_number()) return [](bool, std::string) {};  // fire-and-forget (the link opener)
  return [this, id_text = id.dump(), page = page_](bool ok, std::string json_text) {
    outbox_.push(OutItem{OutItem::Kind::Answer, id_text, std::move(json_text), ok, page});
  };
}

void Shell::on_script_message(const std::string& text) {
  // Parts nested deeper than any argument may are cut off while reading; the
  // dispatcher, and the built-in commands reading them, refuse such arguments.
  auto parsed = commands::parse_call(text);
  if (!parsed) {
    core::log::warn(kTarget, "ignored a malformed message from the page: {}", parsed.error().msg);
    return;
  }
  nlohmann::json& msg = *parsed;
  if (!msg.is_object()) {
    core::log::warn(kTarget, "ignored a message from the page that is no call");
    return;
  }
  commands::Answer answer = answer_for(msg.value("id", nlohmann::json()));
  if (!msg.contains("cmd") || !msg["cmd"].is_string()) {
    core::log::warn(kTarget, "refused a message from the page without a command");
    return answer(false, json_string("invalid call: no command name"));
  }
  std::string cmd = msg["cmd"].get<std::string>();
  nlohmann::json args =
      msg.contains("args") && !msg["args"].is_null() ? std::move(msg["args"]) : nlohmann::json::object();

  // Only the pages we serve reach the shell and the back end.
  const char* uri = webkit_web_view_get_uri(view_);
  if (!is_own_page(uri ? uri : "", ctx_.dev_url)) {
    core::log::warn(kTarget, "refused {} from {}", cmd, uri ? uri : "");
    return answer(false, json_string(acl_refusal(cmd)));
  }

  if (cmd.starts_with("plugin:")) {
    if (!ctx_.access->allows(cmd, ctx_.window.label, true)) return answer(false, json_string(acl_refusal(cmd)));
    if (!run_builtin(cmd, args, answer)) answer(false, not_found(cmd));
    return;
  }
  if (opts_.automation && run_automation_command(cmd, args, answer)) return;
  if (!app_) return answer(false, not_found(cmd));

  const commands::Command* command = commands::command_table().find(cmd);
  if (!command) return answer(false, not_found(cmd));
  commands::Call call;
  call.cmd = cmd;
  call.payload = std::move(args);
  call.answer = answer;
  if (command->async) {
    commands::invoke_handler(*app_, std::move(call));
    return;
  }
  // Synchronous commands may copy or delete gigabytes: they keep their order
  // but not the window's thread.
  sync_calls_.post([this, call = std::move(call)]() mutable { commands::invoke_handler(*app_, std::move(call)); });
}

void Shell::schedule_flush() {
  unsigned delay = delivery_delay_ms(last_flush_us_.load(), g_get_monotonic_time());
  if (delay == 0)
    g_idle_add_full(G_PRIORITY_DEFAULT, flush_source, this, nullptr);
  else
    g_timeout_add_full(G_PRIORITY_DEFAULT, delay, flush_source, this, nullptr);
}

void Shell::flush_outbox() {
  last_flush_us_ = g_get_monotonic_time();
  std::vector<OutItem> items = outbox_.drain();
  std::vector<OutItem> send;
  send.reserve(items.size());
  for (auto& item : items) {
    if (item.kind == OutItem::Kind::Answer ? item.page == page_ : listeners_.contains(item.first))
      send.push_back(std::move(item));
  }
  if (send.empty() || !view_) return;
  std::string script = delivery_script(send);
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace qt::shell

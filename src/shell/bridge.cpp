// The command bridge: calls posted by the page are checked and handed to the
// shell's own commands or to the back end's dispatcher (synchronous commands
// to their worker, in call order; asynchronous ones to the pool); answers and
// events go back through the outbox, one delivery per frame at most and one at
// a time: the next waits until the page has taken the last.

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

gboolean flush_timer_source(gpointer data) {
  static_cast<Shell*>(data)->on_flush_timer();
  return G_SOURCE_REMOVE;
}

std::string not_found(std::string_view cmd) { return json_string(fmt::format("Command {} not found", cmd)); }

// Which delivery a finished call was.
struct Delivery {
  Shell* shell;
  uint64_t number;
};

void delivered(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  // A page that was reloaded meanwhile no longer takes it.
  if (error) {
    core::log::info(kTarget, "a delivery did not reach the page: {}", error->message);
    g_error_free(error);
  }
  delivery->shell->on_delivered(delivery->number);
}

}  // namespace

void ShellEvents::emit(std::string_view event, core::json::ordered payload) { out_.push(event_item(event, payload)); }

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
  // A new page has its own calls and subscriptions, and waits for no delivery
  // the last one was given.
  ++page_;
  listeners_.clear();
  delivering_ = false;
  if (std::exchange(flush_waiting_, false)) schedule_flush();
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

void Shell::schedule_flush() { g_idle_add_full(G_PRIORITY_DEFAULT, flush_source, this, nullptr); }

void Shell::flush_outbox() {
  // Deliveries handed over while the page is still busy with the last one would
  // queue up in the web process and keep it from drawing: what comes meanwhile
  // waits, and goes when the page is done.
  if (delivering_) {
    flush_waiting_ = true;
    return;
  }
  if (outbox_.empty()) return;
  const int64_t now = g_get_monotonic_time();
  const unsigned wait = delivery_delay_ms(last_flush_us_, now, outbox_.may_wait() ? kOutputPaceMicros : kFrameMicros);
  if (wait > 0) {
    const int64_t due = now + int64_t{wait} * 1000;
    if (flush_due_us_ == 0 || due < flush_due_us_) {
      flush_due_us_ = due;
      g_timeout_add_full(G_PRIORITY_DEFAULT, wait, flush_timer_source, this, nullptr);
    }
    return;
  }
  last_flush_us_ = now;
  LeftOut left_out;
  std::vector<OutItem> items = outbox_.take(left_out);
  note_left_out(left_out);
  std::vector<OutItem> send;
  send.reserve(items.size());
  for (auto& item : items) {
    if (item.kind == OutItem::Kind::Answer ? item.page == page_ : listeners_.contains(item.first))
      send.push_back(std::move(item));
  }
  // The rest of a large batch follows the page's pace.
  const bool more = !outbox_.empty();
  if (send.empty() || !view_) {
    if (more) schedule_flush();
    return;
  }
  flush_waiting_ = more;
  std::string data = delivery_data(send);
  // Every text in it was written as JSON with bad bytes replaced; a string the
  // page is handed must be UTF-8 all the same.
  if (!g_utf8_validate(data.data(), static_cast<gssize>(data.size()), nullptr)) {
    gchar* valid = g_utf8_make_valid(data.data(), static_cast<gssize>(data.size()));
    data = valid;
    g_free(valid);
  }
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "d", g_variant_new_string(data.c_str()));
  delivering_ = true;
  webkit_web_view_call_async_javascript_function(view_, kDeliveryFunction, -1, g_variant_builder_end(&args), nullptr,
                                                 nullptr, nullptr, delivered, new Delivery{this, ++deliveries_});
}

void Shell::note_left_out(const LeftOut& now) {
  for (const auto& [instance, count] : now) left_out_[instance] += count;
  // Told once the page has caught up, one record per instance for the whole flood.
  if (!now.empty() || left_out_.empty()) return;
  for (const auto& [instance, count] : left_out_)
    core::log::info(kTarget, "game output of {}: left out {} lines the console would have dropped unseen", instance,
                    count);
  left_out_.clear();
}

void Shell::on_flush_timer() {
  flush_due_us_ = 0;
  flush_outbox();
}

void Shell::on_delivered(uint64_t number) {
  // One for an earlier page comes too late to count.
  if (number != deliveries_) return;
  delivering_ = false;
  if (flush_waiting_) {
    flush_waiting_ = false;
    flush_outbox();
  }
}

}  // namespace qt::shell

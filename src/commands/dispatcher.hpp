#pragma once
// The command dispatcher: the page calls a command by name with a JSON object
// of camelCase arguments; the dispatcher reads them, runs the body at once
// (synchronous commands) or on the worker pool (asynchronous ones), and
// answers with the body's JSON value or its error's German text.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "runtime/app_handle.hpp"

namespace qt::commands {

// Answers a call exactly once: ok with compact JSON text, or the error as a JSON string.
using Answer = std::function<void(bool ok, std::string json_text)>;

struct Call {
  std::string cmd;
  nlohmann::json payload = nlohmann::json::object();
  bool bytes_payload = false;  // the page sent raw bytes instead of an argument object
  Answer answer;
};

using CmdResult = std::expected<core::json::ordered, std::string>;

class Args {
 public:
  Args(std::string cmd, nlohmann::json payload, bool bytes)
      : cmd_(std::move(cmd)), payload_(std::move(payload)), bytes_(bytes) {}

  // Reads one argument with the JSON reading rules; std::optional<T> accepts
  // an absent key or null. Failures carry the whole invalid-arguments text.
  template <class T>
  std::expected<T, std::string> get(std::string_view key) const {
    if (bytes_) return std::unexpected(invalid(key, "command " + cmd_ + " expected a value for key " + std::string(key) +
                                                        " but the IPC call used a bytes payload"));
    const nlohmann::json* v = nullptr;
    if (payload_.is_object()) {
      auto it = payload_.find(std::string(key));
      if (it != payload_.end()) v = &*it;
    }
    if (!v) {
      if constexpr (is_optional<T>::value) return T{};
      return std::unexpected(invalid(key, "command " + cmd_ + " missing required key " + std::string(key)));
    }
    if (core::json::nested_too_deep(*v)) return std::unexpected(invalid(key, std::string(core::json::kTooDeep)));
    auto r = core::json::read_value_as<T>(*v);
    if (!r) return std::unexpected(invalid(key, r.error().display()));
    return std::move(*r);
  }

  const std::string& command() const { return cmd_; }

  // The invalid-arguments text for the first argument that nests deeper than
  // core::json::kMaxDepth (arguments that are no object count as one, `args`).
  std::optional<std::string> nesting_fault() const;

 private:
  template <class T>
  struct is_optional : std::false_type {};
  template <class T>
  struct is_optional<std::optional<T>> : std::true_type {};

  std::string invalid(std::string_view key, const std::string& cause) const {
    return "invalid args `" + std::string(key) + "` for command `" + cmd_ + "`: " + cause;
  }

  std::string cmd_;
  nlohmann::json payload_;
  bool bytes_;
};

using Body = std::function<CmdResult(runtime::AppHandle&, const Args&)>;

struct Command {
  bool async = false;
  Body body;
  // An asynchronous body that waits for something outside the program for an
  // open-ended time (the sign-in poll): it runs outside the bound for short
  // work (runtime::TaskPool::spawn_waiting).
  bool waits = false;
};

// The answer of a call whose body ended with an exception instead of a result.
inline constexpr std::string_view kUnexpectedFailure = "Unerwarteter Fehler. Details stehen im Protokoll.";

class CommandTable {
 public:
  void add_sync(std::string name, Body body) { table_[std::move(name)] = Command{false, std::move(body)}; }
  void add_async(std::string name, Body body) { table_[std::move(name)] = Command{true, std::move(body)}; }
  void add_async_waiting(std::string name, Body body) { table_[std::move(name)] = Command{true, std::move(body), true}; }
  const Command* find(std::string_view name) const {
    auto it = table_.find(std::string(name));
    return it == table_.end() ? nullptr : &it->second;
  }
  size_t size() const { return table_.size(); }

 private:
  std::unordered_map<std::string, Command> table_;
};

// The table of every command whose body exists.
const CommandTable& command_table();

// Handles one call; false when the name is not a command (the caller answers
// "Command {} not found"). A call with an argument nested deeper than
// core::json::kMaxDepth is answered with the invalid-arguments text and runs no body.
bool invoke_handler(runtime::AppHandle& app, Call&& call, const CommandTable& table = command_table());

// Reads the JSON text of a call, {"id":…,"cmd":…,"args":{…}}, for the driver
// and the window. Whatever nests deeper than an argument may is never built:
// it is cut off (see core::json::parse_value_bounded), and invoke_handler
// refuses the argument that held it.
core::json::Expected<nlohmann::json> parse_call(std::string_view text);

// ---- turning body results into answers -------------------------------------
// Every body answers with `return reply(...)`: a Result<T> or Status answers
// its value (null for Status) or its error's display text; a plain value
// (a record with serialize(), a vector or optional of them, JSON, a string,
// a number, a bool) answers its JSON.
namespace answer_detail {

template <class T, class = void>
struct has_serialize : std::false_type {};
template <class T>
struct has_serialize<T, std::void_t<decltype(std::declval<const T&>().serialize())>> : std::true_type {};

template <class T>
core::json::ordered to_answer(const T& v) {
  if constexpr (has_serialize<T>::value) {
    return v.serialize();
  } else {
    return core::json::ordered(v);
  }
}
template <class T>
core::json::ordered to_answer(const std::vector<T>& v) {
  auto a = core::json::ordered::array();
  for (const auto& x : v) a.push_back(to_answer(x));
  return a;
}
template <class T>
core::json::ordered to_answer(const std::optional<T>& v) {
  return v ? to_answer(*v) : core::json::ordered(nullptr);
}

}  // namespace answer_detail

template <class T>
CmdResult reply(core::Result<T> r) {
  if (!r) return std::unexpected(core::error_into_string(std::move(r).error()));
  if constexpr (std::is_void_v<T>) {
    return core::json::ordered(nullptr);
  } else {
    return answer_detail::to_answer(*r);
  }
}

template <class T>
CmdResult reply(const T& v) {
  return answer_detail::to_answer(v);
}

// A body with nothing to report answers null, as a succeeded Status does.
inline CmdResult reply() { return core::json::ordered(nullptr); }

}  // namespace qt::commands

// Reads one argument into `var` or answers the call with the invalid-arguments text.
#define ARG(type, var, args, key)                                          \
  auto var##_arg_ = (args).template get<type>(key);                        \
  if (!var##_arg_) return std::unexpected(std::move(var##_arg_).error());  \
  type var = std::move(*var##_arg_)

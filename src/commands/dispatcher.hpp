#pragma once
// The command dispatcher: the page calls a command by name with a JSON object
// of camelCase arguments; the dispatcher reads them, runs the body at once
// (synchronous commands) or on the worker pool (asynchronous ones), and
// answers with the body's JSON value or its error's German text.

#include <array>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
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

// Whether an argument's type lets a call leave it out (or send null).
template <class T>
struct is_optional_arg : std::false_type {};
template <class T>
struct is_optional_arg<std::optional<T>> : std::true_type {};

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
      if constexpr (is_optional_arg<T>::value) return T{};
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
  std::string invalid(std::string_view key, const std::string& cause) const {
    return "invalid args `" + std::string(key) + "` for command `" + cmd_ + "`: " + cause;
  }

  std::string cmd_;
  nlohmann::json payload_;
  bool bytes_;
};

using Body = std::function<CmdResult(runtime::AppHandle&, const Args&)>;

// One argument a command reads: its camelCase key, and whether a call may
// leave it out or send null (the body takes a std::optional).
struct ArgSpec {
  std::string key;
  bool optional = false;
  bool operator==(const ArgSpec&) const = default;
};

struct Command {
  bool async = false;
  Body body;
  // An asynchronous body that waits for something outside the program for an
  // open-ended time (the sign-in poll): it runs outside the bound for short
  // work (runtime::TaskPool::spawn_waiting).
  bool waits = false;
  // The keys the body reads, in reading order; absent for a body that reads
  // its arguments itself (a table built by hand around ARG).
  std::optional<std::vector<ArgSpec>> args;
};

// ---- declared arguments ------------------------------------------------------
// A command registered with its argument keys takes its arguments as
// parameters after the AppHandle, one per key and in the keys' order:
//
//   t.add_sync("logs_read", {"id", "name"},
//              [](runtime::AppHandle& app, std::string id, std::string name) -> CmdResult { … });
//
// The dispatcher reads each key into its parameter with Args::get, in order,
// and answers the first failure's text without running the body; a
// std::optional parameter makes its argument optional. The keys written there
// are the only ones: the command table (quarrytide-driver --commands) lists
// them as they stand.
namespace declare_detail {

template <class F>
struct signature : signature<decltype(&F::operator())> {};
template <class R, class C, class... P>
struct signature<R (C::*)(runtime::AppHandle&, P...) const> {
  using result = R;
  using params = std::tuple<std::decay_t<P>...>;
};
template <class R, class C, class... P>
struct signature<R (C::*)(runtime::AppHandle&, P...)> : signature<R (C::*)(runtime::AppHandle&, P...) const> {};

template <class Params>
struct reader;
template <class... T>
struct reader<std::tuple<T...>> {
  static constexpr size_t count = sizeof...(T);

  static std::vector<ArgSpec> specs([[maybe_unused]] const std::array<const char*, count>& keys) {
    std::vector<ArgSpec> out;
    [[maybe_unused]] size_t i = 0;
    (out.push_back(ArgSpec{keys[i++], is_optional_arg<T>::value}), ...);
    return out;
  }

  template <class F>
  static CmdResult call(const F& body, runtime::AppHandle& app, const Args& args, const std::array<const char*, count>& keys) {
    return call(body, app, args, keys, std::index_sequence_for<T...>{});
  }

 private:
  template <class V>
  static bool read(std::optional<V>& into, const Args& args, const char* key, std::string& fault) {
    auto r = args.get<V>(key);
    if (!r) {
      fault = std::move(r).error();
      return false;
    }
    into.emplace(std::move(*r));
    return true;
  }

  template <class F, size_t... I>
  static CmdResult call(const F& body, runtime::AppHandle& app, [[maybe_unused]] const Args& args,
                        [[maybe_unused]] const std::array<const char*, count>& keys, std::index_sequence<I...>) {
    std::tuple<std::optional<T>...> values;
    std::string fault;
    // Read in the keys' order; the first failure ends the call.
    if (!(read(std::get<I>(values), args, keys[I], fault) && ...)) return std::unexpected(std::move(fault));
    return body(app, std::move(*std::get<I>(values))...);
  }
};

}  // namespace declare_detail

// A body taking the raw arguments (a table built by hand); registrations with
// declared keys take their arguments as parameters instead.
template <class F>
concept RawBody = std::is_invocable_v<const F&, runtime::AppHandle&, const Args&>;

// The answer of a call whose body ended with an exception instead of a result.
inline constexpr std::string_view kUnexpectedFailure = "Unerwarteter Fehler. Details stehen im Protokoll.";

class CommandTable {
 public:
  // Commands with their argument keys (see "declared arguments" above).
  template <size_t N, class F>
  void add_sync(std::string name, const char* const (&keys)[N], F body) {
    declare(std::move(name), false, false, to_array(keys), std::move(body));
  }
  template <size_t N, class F>
  void add_async(std::string name, const char* const (&keys)[N], F body) {
    declare(std::move(name), true, false, to_array(keys), std::move(body));
  }
  template <size_t N, class F>
  void add_async_waiting(std::string name, const char* const (&keys)[N], F body) {
    declare(std::move(name), true, true, to_array(keys), std::move(body));
  }
  // Commands that read no argument.
  template <class F>
    requires(!RawBody<F>)
  void add_sync(std::string name, F body) {
    declare(std::move(name), false, false, std::array<const char*, 0>{}, std::move(body));
  }
  template <class F>
    requires(!RawBody<F>)
  void add_async(std::string name, F body) {
    declare(std::move(name), true, false, std::array<const char*, 0>{}, std::move(body));
  }

  // Bodies that read their own arguments (with ARG): their keys are unknown to the table.
  void add_sync(std::string name, Body body) { table_[std::move(name)] = Command{false, std::move(body), false, std::nullopt}; }
  void add_async(std::string name, Body body) { table_[std::move(name)] = Command{true, std::move(body), false, std::nullopt}; }
  void add_async_waiting(std::string name, Body body) {
    table_[std::move(name)] = Command{true, std::move(body), true, std::nullopt};
  }

  const Command* find(std::string_view name) const {
    auto it = table_.find(std::string(name));
    return it == table_.end() ? nullptr : &it->second;
  }
  size_t size() const { return table_.size(); }
  const std::unordered_map<std::string, Command>& commands() const { return table_; }

 private:
  template <size_t N>
  static std::array<const char*, N> to_array(const char* const (&keys)[N]) {
    std::array<const char*, N> out{};
    for (size_t i = 0; i < N; ++i) out[i] = keys[i];
    return out;
  }

  template <size_t N, class F>
  void declare(std::string name, bool async, bool waits, std::array<const char*, N> keys, F body) {
    using sig = declare_detail::signature<F>;
    using reader = declare_detail::reader<typename sig::params>;
    static_assert(std::is_same_v<typename sig::result, CmdResult>, "a command body answers a CmdResult");
    static_assert(reader::count == N, "every declared argument key needs one body parameter, in the keys' order");
    if constexpr (reader::count == N) {
      std::vector<ArgSpec> specs = reader::specs(keys);
      Body run = [keys, body = std::move(body)](runtime::AppHandle& app, const Args& args) -> CmdResult {
        return reader::call(body, app, args, keys);
      };
      table_[std::move(name)] = Command{async, std::move(run), waits, std::move(specs)};
    }
  }

  std::unordered_map<std::string, Command> table_;
};

// The table of every command whose body exists.
const CommandTable& command_table();

// The table as the page sees it, one object per command in the order of
// their names: {"name":"instance_launch","mode":"async","args":[{"key":"id",
// "optional":false},{"key":"join","optional":true}]}; "args" is null for a
// body that reads its arguments itself.
std::vector<core::json::ordered> describe_commands(const CommandTable& table);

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

// Reads one argument into `var` or answers the call with the invalid-arguments
// text, in a body that takes the raw arguments.
#define ARG(type, var, args, key)                                          \
  auto var##_arg_ = (args).template get<type>(key);                        \
  if (!var##_arg_) return std::unexpected(std::move(var##_arg_).error());  \
  type var = std::move(*var##_arg_)

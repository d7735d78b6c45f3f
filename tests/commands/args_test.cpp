// Argument reading: the invalid-arguments texts, and the body not run.
#include <gtest/gtest.h>

#include "commands/dispatcher.hpp"
#include "state/enums.hpp"
#include "support/bare_state.hpp"

namespace qt::commands {
namespace {

// Starts out as a failure with empty text, so a call whose callback never ran cannot pass for a
// success.
struct Answered {
  bool ok = false;
  std::string text;
};

// Sends one call through invoke_handler and returns what its callback was given. The callback
// writes into the local `out` by reference, so `out` is declared before the pool and outlives it.
// With `bytes` set, the call counts as one with a bytes payload and the callers pass null as args.
Answered run(const CommandTable& t, const std::string& cmd, nlohmann::json args, bool bytes = false) {
  Answered out;
  const auto state = test::bare_state();  // the bodies below do not touch the state
  runtime::NullEventSink events;
  runtime::TaskPool pool;
  runtime::AppHandle app{*state, events, pool};
  Call call{cmd, std::move(args), bytes, [&](bool ok, std::string t) { out = {ok, std::move(t)}; }};
  // True is expected for refused calls too, so it says nothing about success; that is told by the
  // callback's ok.
  EXPECT_TRUE(invoke_handler(app, std::move(call), t));
  // Asynchronous commands may answer from the pool, so `out` must not be read before the pool is
  // idle.
  pool.wait_idle();
  return out;
}

// A call and its answer: ok, and the JSON text of the value or the error.
struct ArgCase {
  const char* cmd;
  const char* args;
  bool ok;
  const char* text;
};

// Here the bodies read their own arguments with ARG, which either declares the local variable or
// leaves the body with the error text. A body therefore stops at its first bad argument, before
// the counter behind its ARG lines.
TEST(Arguments, ReadingRulesAndTexts) {
  int body_runs = 0;
  CommandTable t;
  t.add_sync("accounts_remove", [&](runtime::AppHandle&, const Args& a) -> CmdResult {
    ARG(std::string, uuid, a, "uuid");
    ++body_runs;
    return nullptr;
  });
  t.add_async("auth_finish_login", [&](runtime::AppHandle&, const Args& a) -> CmdResult {
    ARG(std::string, code, a, "deviceCode");
    ARG(uint64_t, interval, a, "interval");
    ARG(uint64_t, expires, a, "expiresIn");
    ++body_runs;
    // The sum shows that both numbers arrived: 5 and 900 answer 905.
    return core::json::ordered(interval + expires);
  });
  t.add_sync("instance_launch", [&](runtime::AppHandle&, const Args& a) -> CmdResult {
    ARG(std::string, id, a, "id");
    // An optional argument is empty both when the key is missing and when it is null; the two
    // cases answer "none" alike.
    ARG(std::optional<std::string>, join, a, "join");
    return core::json::ordered(join ? *join : "none");
  });
  t.add_sync("versions_loader", [&](runtime::AppHandle&, const Args& a) -> CmdResult {
    // The loader is read from a plain name or from an object with the name as its single key and
    // null as value, so {"fabric":null} answers "fabric". Names are case-sensitive.
    ARG(state::Loader, loader, a, "loader");
    return core::json::ordered(std::string(state::name_of(loader)));
  });

  const ArgCase cases[] = {
      {"accounts_remove", "{}", false,
       "\"invalid args `uuid` for command `accounts_remove`: command accounts_remove missing required key uuid\""},
      {"accounts_remove", R"({"uuid":null})", false,
       "\"invalid args `uuid` for command `accounts_remove`: invalid type: null, expected a string\""},
      {"accounts_remove", R"({"uuid":"u","other":[1]})", true, "null"},
      {"auth_finish_login", R"({"deviceCode":"c","interval":-1,"expiresIn":5})", false,
       "\"invalid args `interval` for command `auth_finish_login`: invalid value: integer `-1`, expected u64\""},
      {"auth_finish_login", R"({"deviceCode":"c","interval":2.5,"expiresIn":5})", false,
       "\"invalid args `interval` for command `auth_finish_login`: invalid type: floating point `2.5`, expected u64\""},
      {"auth_finish_login", R"({"deviceCode":"c","interval":5,"expiresIn":900})", true, "905"},
      {"instance_launch", R"({"id":"x"})", true, "\"none\""},
      {"instance_launch", R"({"id":"x","join":null})", true, "\"none\""},
      {"instance_launch", R"({"id":"x","join":"mc.example:25565"})", true, "\"mc.example:25565\""},
      {"versions_loader", R"({"loader":{"fabric":null}})", true, "\"fabric\""},
      {"versions_loader", R"({"loader":"Fabric"})", false,
       "\"invalid args `loader` for command `versions_loader`: unknown variant `Fabric`, expected one of `vanilla`, `fabric`, "
       "`quilt`, `forge`, `neoforge`\""},
  };
  for (const auto& c : cases) {
    auto r = run(t, c.cmd, nlohmann::json::parse(c.args));
    EXPECT_EQ(r.ok, c.ok) << c.cmd << " " << c.args;
    EXPECT_EQ(r.text, c.text) << c.cmd << " " << c.args;
  }
  // Two counted bodies ran: accounts_remove with "u" and the login with 5 and 900. The other two
  // commands succeed in the table as well but do not count, so adding a successful case for a
  // counted command changes this number.
  EXPECT_EQ(body_runs, 2);
  // A bytes payload has no keys at all, and the error says so instead of reporting a missing key.
  auto bytes = run(t, "accounts_remove", nullptr, true);
  EXPECT_EQ(bytes.text,
            "\"invalid args `uuid` for command `accounts_remove`: command accounts_remove expected a value for key uuid but the "
            "IPC call used a bytes payload\"");
}

// Here the keys are declared at registration and the values reach the body as typed parameters in
// the same order. The error texts must match those of the ARG form, so a command can move from one
// form to the other unnoticed by the caller.
TEST(Arguments, DeclaredKeysAreReadInTheirOrderWithTheSameTexts) {
  int body_runs = 0;
  CommandTable t;
  // Reading follows the declared order, not the order in the JSON: {"id":1,"name":2} has two
  // faults and reports id, while {"name":"b","id":"a"} still gives "a/b".
  t.add_sync("logs_read", {"id", "name"}, [&](runtime::AppHandle&, std::string id, const std::string& name) -> CmdResult {
    ++body_runs;
    return reply(id + "/" + name);
  });
  t.add_async("instance_launch", {"id", "join"},
              [&](runtime::AppHandle&, std::string id, std::optional<std::string> join) -> CmdResult {
                ++body_runs;
                return reply(id + "@" + join.value_or("none"));
              });
  t.add_sync("app_info", [&](runtime::AppHandle&) -> CmdResult {
    ++body_runs;
    return reply();
  });
  t.add_async_waiting("auth_finish_login", {"interval"}, [&](runtime::AppHandle&, uint64_t interval) -> CmdResult {
    ++body_runs;
    return reply(interval);
  });

  const ArgCase cases[] = {
      {"logs_read", "{}", false, "\"invalid args `id` for command `logs_read`: command logs_read missing required key id\""},
      {"logs_read", R"({"id":"a"})", false,
       "\"invalid args `name` for command `logs_read`: command logs_read missing required key name\""},
      {"logs_read", R"({"id":1,"name":2})", false,
       "\"invalid args `id` for command `logs_read`: invalid type: integer `1`, expected a string\""},
      {"logs_read", R"({"name":"b","id":"a","other":[1]})", true, "\"a/b\""},
      {"instance_launch", R"({"id":"x"})", true, "\"x@none\""},
      {"instance_launch", R"({"id":"x","join":null})", true, "\"x@none\""},
      {"instance_launch", R"({"id":"x","join":"mc.example:25565"})", true, "\"x@mc.example:25565\""},
      {"instance_launch", R"({"id":"x","join":5})", false,
       "\"invalid args `join` for command `instance_launch`: invalid type: integer `5`, expected a string\""},
      {"app_info", R"({"extra":1})", true, "null"},
      {"auth_finish_login", R"({"interval":-1})", false,
       "\"invalid args `interval` for command `auth_finish_login`: invalid value: integer `-1`, expected u64\""},
      {"auth_finish_login", R"({"interval":5})", true, "5"},
  };
  int ok_cases = 0;
  for (const auto& c : cases) {
    auto r = run(t, c.cmd, nlohmann::json::parse(c.args));
    EXPECT_EQ(r.ok, c.ok) << c.cmd << " " << c.args;
    EXPECT_EQ(r.text, c.text) << c.cmd << " " << c.args;
    if (r.ok) ++ok_cases;
  }
  // Each body in this table counts its runs, so the count must equal the successful answers: one
  // for logs_read, three for instance_launch and one each for app_info and auth_finish_login, six
  // in all.
  EXPECT_EQ(body_runs, ok_cases);
  // Registering with add_async_waiting marks the table entry as waiting; reading the arguments and
  // answering are the same as for the other commands.
  EXPECT_TRUE(t.find("auth_finish_login")->waits);
  auto bytes = run(t, "logs_read", nullptr, true);
  EXPECT_EQ(bytes.text,
            "\"invalid args `id` for command `logs_read`: command logs_read expected a value for key id but the IPC call used "
            "a bytes payload\"");
}

// `depth` arrays around each other, built without recursion.
nlohmann::json nested(size_t depth) {
  // The innermost array counts as depth 1, so nested(1) is [] and nested(3) is [[[]]].
  nlohmann::json v = nlohmann::json::array();
  for (size_t i = 1; i < depth; ++i) {
    nlohmann::json outer = nlohmann::json::array();
    // Moved, not copied: copying would walk the whole nesting again on each pass, and recursively.
    outer.push_back(std::move(v));
    v = std::move(outer);
  }
  return v;
}

// The limit is inclusive: an argument exactly kMaxDepth deep passes and one level more is refused.
// The depth of 100000 shows that measuring and refusing cope with input that a recursive walk
// could overflow the stack on.
TEST(Arguments, NestingBeyondTheLimitIsRefusedBeforeAnyBody) {
  int body_runs = 0;
  CommandTable t;
  // Stand-ins for a command that takes any JSON, and one (asynchronous) that reads no argument.
  t.add_sync("game_friends_write", [&](runtime::AppHandle&, const Args& a) -> CmdResult {
    ARG(nlohmann::json, friends, a, "friends");
    ++body_runs;
    // Answers the JSON text of the argument as a string, so the expected answer is that text
    // quoted once more.
    return core::json::dump(friends);
  });
  t.add_async("app_info", [&](runtime::AppHandle&, const Args&) -> CmdResult {
    ++body_runs;
    return reply();
  });
  const std::string refused = "\"invalid args `friends` for command `game_friends_write`: recursion limit exceeded\"";
  struct Case {
    const char* cmd;
    size_t depth;
    const char* key;
    std::string text;  // empty: the value comes back as sent
  } cases[] = {
      {"game_friends_write", 127, "friends", ""},
      {"game_friends_write", core::json::kMaxDepth, "friends", ""},
      {"game_friends_write", core::json::kMaxDepth + 1, "friends", refused},
      {"game_friends_write", 100000, "friends", refused},
      // An argument the body never reads is refused all the same.
      {"app_info", 100000, "extra", "\"invalid args `extra` for command `app_info`: recursion limit exceeded\""},
      {"app_info", core::json::kMaxDepth, "extra", "null"},
      // Arguments that are no object are measured as a whole.
      {"app_info", 100000, nullptr, "\"invalid args `args` for command `app_info`: recursion limit exceeded\""},
  };
  int ok_cases = 0;
  for (auto& c : cases) {
    nlohmann::json value = nested(c.depth);
    // Taken before the value is moved away below. dump() is recursive, so the 100000-deep values
    // are left out; those cases expect a fixed error text and never use `sent`.
    std::string sent = c.depth < 1000 ? value.dump() : "";
    nlohmann::json args = nlohmann::json::object();
    // Without a key the array itself becomes the arguments, and the error then names `args` in
    // place of a key.
    if (c.key)
      args[c.key] = std::move(value);
    else
      args = std::move(value);
    auto r = run(t, c.cmd, std::move(args));
    // Success is read off the expected text: empty means the value comes back, "null" is the
    // answer of app_info, and anything else is an error.
    EXPECT_EQ(r.ok, c.text.empty() || c.text == "null") << c.cmd << " " << c.depth;
    EXPECT_EQ(r.text, c.text.empty() ? core::json::dump(core::json::ordered(sent)) : c.text) << c.cmd << " " << c.depth;
    if (r.ok) ++ok_cases;
  }
  EXPECT_EQ(body_runs, ok_cases);

  // A call read from text keeps what is nested deeper than an argument may be
  // only as a cut-off part, which the dispatcher refuses the same way.
  for (size_t depth : {core::json::kMaxDepth, core::json::kMaxDepth + 1, size_t{100000}}) {
    // The depth equals the number of opening brackets. Starting from text brings the parser into
    // the path, which the values built above skip.
    std::string text = R"({"id":1,"cmd":"game_friends_write","args":{"friends":)" + std::string(depth, '[') +
                       std::string(depth, ']') + "}}";
    // Parsing has to succeed even at 100000 levels; the refusal comes later, as an ordinary answer
    // to the call.
    auto msg = parse_call(text);
    ASSERT_TRUE(msg) << msg.error().display();
    auto r = run(t, "game_friends_write", std::move((*msg)["args"]));
    EXPECT_EQ(r.ok, depth <= core::json::kMaxDepth) << depth;
    if (!r.ok) {
      EXPECT_EQ(r.text, refused) << depth;
    }
  }
}

TEST(Arguments, FailedBodyAnswersItsGermanText) {
  CommandTable t;
  // The error's text is passed on as a JSON string without the "invalid args" prefix, since the
  // arguments were fine and the body itself failed.
  t.add_sync("auth_cancel_login", [](runtime::AppHandle&, const Args&) -> CmdResult { return reply(core::Result<void>(core::fail(core::AppError::cancelled()))); });
  auto r = run(t, "auth_cancel_login", nlohmann::json::object());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "\"Anmeldung abgebrochen\"");
}

// A record the way the subsystems declare them: it serializes itself.
struct Named {
  std::string name;
  // "name" stands before "kind", against alphabetical order, so a JSON type that sorts its keys
  // would fail the comparisons below.
  core::json::ordered serialize() const { return core::json::ordered{{"name", name}, {"kind", "record"}}; }
};

// Looks at reply() without the dispatcher. A plain value, a list, an optional and a Result of
// these all become one CmdResult: nothing, a succeeded status and an empty optional give null, and
// a failed status or Result gives the error text.
TEST(Answers, EveryKindOfBodyValue) {
  struct Case {
    const char* what;
    CmdResult got;
    bool ok;
    const char* text;
  } cases[] = {
      {"nothing", reply(), true, "null"},
      {"succeeded status", reply(core::Status{}), true, "null"},
      {"failed status", reply(core::Status(core::fail(core::AppError::cancelled()))), false, "Anmeldung abgebrochen"},
      {"failed result", reply(core::Result<int>(core::fail(core::AppError::not_found("weg")))), false, "weg"},
      {"result number", reply(core::Result<int>(5)), true, "5"},
      {"result record", reply(core::Result<Named>(Named{"a"})), true, R"({"name":"a","kind":"record"})"},
      {"result empty optional", reply(core::Result<std::optional<Named>>(std::nullopt)), true, "null"},
      {"records in order", reply(std::vector<Named>{{"b"}, {"a"}}), true,
       R"([{"name":"b","kind":"record"},{"name":"a","kind":"record"}])"},
      {"strings", reply(std::vector<std::string>{"x", "y"}), true, R"(["x","y"])"},
      {"empty list", reply(std::vector<std::string>{}), true, "[]"},
      {"optional record", reply(std::optional<Named>(Named{"c"})), true, R"({"name":"c","kind":"record"})"},
      {"empty optional", reply(std::optional<Named>()), true, "null"},
      {"bool", reply(false), true, "false"},
      {"json keeps its key order", reply(core::json::ordered{{"z", 1}, {"a", nullptr}}), true, R"({"z":1,"a":null})"},
  };
  for (auto& c : cases) {
    // Must stop the test on a mismatch, because the next line reads either the value or the error
    // and only one of them exists.
    ASSERT_EQ(c.got.has_value(), c.ok) << c.what;
    // Errors are still bare text at this point; their quotes, as in the test before, are added
    // when the dispatcher answers.
    EXPECT_EQ(c.ok ? core::json::dump(*c.got) : c.got.error(), c.text) << c.what;
  }
}

}  // namespace
}  // namespace qt::commands

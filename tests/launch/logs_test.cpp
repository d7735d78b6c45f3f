// The game's output: log4j events rendered as lines, levels, the log file,
// the readers, and the access token masked everywhere.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <future>
#include <mutex>
#include <thread>

#include "launch/logs.hpp"
#include "launch/mask.hpp"
#include "support/temp_home.hpp"

namespace qt::launch {
namespace {

using launch::LogLevel;

// Sink that stores events in arrival order. The mutex is needed because a reader may emit from
// another thread; tests that touch events directly do so after read_game_stream has returned.
struct Collect final : runtime::EventSink {
  std::mutex m;
  std::vector<std::pair<std::string, core::json::ordered>> events;
  void emit(std::string_view name, core::json::ordered payload) override {
    std::lock_guard lock(m);
    events.emplace_back(std::string(name), std::move(payload));
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(m);
    std::vector<std::string> out;
    for (auto& [n, p] : events) out.push_back(p["line"].get<std::string>());
    return out;
  }
};

// Expected clock text for a millisecond timestamp. The division drops the milliseconds
// (1700000000123 becomes 1700000000), and the local time zone is used so that the comparison holds
// on a machine in any zone.
std::string local_hms(int64_t ms) {
  time_t t = static_cast<time_t>(ms / 1000);
  struct tm tmv {};
  localtime_r(&t, &tmv);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tmv);
  return buf;
}

// Passes the lines through one shared collector, so an event spread over several lines is joined
// as it would be in a running game. A line inside an unfinished event adds nothing to the result.
std::vector<std::string> feed(const std::vector<std::string>& lines) {
  std::string collector;
  std::vector<std::string> out;
  for (const auto& l : lines)
    for (auto& r : launch::render_log4j_lines(collector, l)) out.push_back(r);
  return out;
}

// The mask is eight stars whatever the length of the token, and an empty token changes nothing.
// Matches are taken from left to right without overlap: "aaa" with token "aa" masks the first two
// bytes and keeps the last "a". A token made of stars shows that inserted stars are not searched
// again, since "a*b" gains one mask and no more.
TEST(TokenMask, AnyTokenEndsAndEveryOccurrenceGoes) {
  struct Case {
    std::string text, token, out;
  } cases[] = {
      {"--accessToken abc x abcabc", "abc", "--accessToken ******** x ****************"},
      {"nothing here", "", "nothing here"},
      {"", "", ""},
      {"a*b", "*", "a********b"},
      {"**", "**", "********"},
      {"********", "********", "********"},
      {"aaa", "aa", "********a"},
      {"x", "a much longer token than the text", "x"},
      {std::string(100000, 't'), std::string(100000, 't'), "********"},
  };
  for (const auto& c : cases) EXPECT_EQ(launch::mask_secret(c.text, c.token), c.out) << c.token;
}

// A marker must lie wholly within the first 160 bytes. "/WARN]" has 6 bytes, so after 154 others
// it ends at 160 and counts, while after 155 it ends at 161 and does not. Stack trace lines need
// the blank after "at", which is why "attack" has no level.
TEST(GameLogLevels, MarkersInTheHeadAndStackTraceLines) {
  struct Case {
    std::string line;
    std::optional<LogLevel> level;
  } cases[] = {
      {"[12:00:00] [Render thread/INFO]: x", LogLevel::Info},
      {"[main/WARN] [ERROR]", LogLevel::Warn},       // table order decides, not position
      {"[ERROR] then /DEBUG]", LogLevel::Debug},
      {"[FATAL] boom", LogLevel::Fatal},
      {"x [WARNING] y", LogLevel::Warn},
      {"[warn] lower case is no marker", std::nullopt},
      {"\tat net.minecraft.Main(Main.java)", LogLevel::Error},
      {"at anything", LogLevel::Error},
      {"  Caused by: java.io.IOException", LogLevel::Error},
      {"Exception in thread \"main\"", LogLevel::Error},
      {"attack", std::nullopt},
      {"plain", std::nullopt},
      {std::string(155, 'x') + "/WARN]", std::nullopt},        // marker starts before 160 but ends after
      {std::string(154, 'x') + "/WARN]", LogLevel::Warn},
      // byte 160 falls inside a two-byte character: the head stops before it
      {std::string(159, 'x') + "\xC3\xBC" + "/INFO]", std::nullopt},
      {"/ERROR]" + std::string(152, 'x') + "\xC3\xBC", LogLevel::Error},
  };
  for (const auto& c : cases) EXPECT_EQ(launch::classify_level(c.line), c.level) << c.line;
  // A long thread name pushes the marker out of the head.
  auto rendered = feed({"<log4j:Event level=\"WARN\" thread=\"" + std::string(200, 't') + "\">",
                        "<log4j:Message><![CDATA[m]]></log4j:Message></log4j:Event>"});
  // The line starts with "[] [" and 200 letters, so "/WARN]" begins at byte 204, past the 160 that
  // are looked at. The level is read from the rendered text, not carried over from the event's
  // attribute.
  ASSERT_EQ(rendered.size(), 1u);
  EXPECT_EQ(launch::classify_level(rendered[0]), std::nullopt);
}

TEST(Log4jEvents, EventsRenderAsTheGameShowsThem) {
  const int64_t ts = 1700000000123;
  // Blanks before the tags are allowed, and nothing comes out until the closing tag arrives: four
  // input lines give two output lines.
  auto out = feed({"  <log4j:Event logger=\"ekx\" timestamp=\"" + std::to_string(ts) + "\" level=\"WARN\" thread=\"Render thread\">",
                   "    <log4j:Message><![CDATA[Something odd]]></log4j:Message>", "  </log4j:Event>", "after"});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], "[" + local_hms(ts) + "] [Render thread/WARN]: Something odd");
  EXPECT_EQ(launch::classify_level(out[0]), LogLevel::Warn);
  EXPECT_EQ(out[1], "after");

  // No level, thread entities ("&amp;" last), no timestamp, a two-line message and a throwable.
  out = feed({"<log4j:Event timestamp=\"soon\" thread=\"a&amp;lt;b&gt;\">",
              "<log4j:Message><![CDATA[first\r\nsecond\n\nthird\n]]></log4j:Message>",
              "<log4j:Throwable><![CDATA[java.lang.RuntimeException: x\n\tat A.b(A.java:1)\n]]></log4j:Throwable>",
              "</log4j:Event>"});
  // Decoding "&amp;" last turns "&amp;lt;" into "&lt;" and stops there; done first, it would end
  // up as "<". A timestamp that is no number leaves the brackets empty, and a missing level
  // becomes INFO. The blank line inside the message stays, but the line break at its end adds no
  // empty line, and the throwable follows on lines of its own.
  EXPECT_EQ(out, (std::vector<std::string>{"[] [a&lt;b>/INFO]: first", "second", "", "third",
                                           "java.lang.RuntimeException: x", "\tat A.b(A.java:1)"}));

  // A message without CDATA ends at its closing tag; no message at all leaves the prefix.
  out = feed({"<log4j:Event level=\"ERROR\" thread=\"t\"><log4j:Message>plain</log4j:Message></log4j:Event>"});
  EXPECT_EQ(out, std::vector<std::string>{"[] [t/ERROR]: plain"});
  out = feed({"<log4j:Event level=\"DEBUG\" thread=\"t\"></log4j:Event>"});
  // The blank after the colon stays even though there is no text to follow it.
  EXPECT_EQ(out, std::vector<std::string>{"[] [t/DEBUG]: "});
}

// Lookups search the text instead of parsing XML, so the input may be a fragment. An attribute
// needs double quotes and a closing one. An element's text ends at "]]>" or at its closing tag;
// with neither there is no value, which differs from an empty one.
TEST(Log4jEvents, AttributeAndElementLookups) {
  EXPECT_EQ(launch::xml_attribute("<e level=\"WARN\"", "level"), "WARN");
  EXPECT_EQ(launch::xml_attribute("<e xlevel=\"A\" level=\"B\"", "level"), "A");  // first occurrence, as written
  EXPECT_EQ(launch::xml_attribute("<e level=\"open", "level"), std::nullopt);
  EXPECT_EQ(launch::xml_attribute("<e level='x'", "level"), std::nullopt);
  EXPECT_EQ(launch::xml_element_text("<log4j:Message>  <![CDATA[x]]>", "Message"), "x");
  EXPECT_EQ(launch::xml_element_text("<log4j:Message>a</log4j:Message>", "Message"), "a");
  // "]]>" ends the text even where no CDATA section was opened.
  EXPECT_EQ(launch::xml_element_text("<log4j:Message>a]]>b</log4j:Message>", "Message"), "a");
  EXPECT_EQ(launch::xml_element_text("<log4j:Message>never closed", "Message"), std::nullopt);
  EXPECT_EQ(launch::xml_element_text("no element", "Message"), std::nullopt);
}

// An event that never closes must not hold back output or grow without limit. The first line has
// 26 bytes, so two big lines bring the collector to a little over 200000 and the third takes it
// past 262144.
TEST(Log4jEvents, UnfinishedEventsComeOutRaw) {
  std::string collector;
  std::string big(100000, 'x');
  EXPECT_TRUE(launch::render_log4j_lines(collector, "<log4j:Event level=\"INFO\">").empty());
  EXPECT_TRUE(launch::render_log4j_lines(collector, big).empty());
  EXPECT_TRUE(launch::render_log4j_lines(collector, big).empty());
  auto out = launch::render_log4j_lines(collector, big);  // now past 262144 bytes
  // The collected text comes back as one string with its line breaks inside, not as one entry per
  // line.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out[0].starts_with("<log4j:Event level=\"INFO\">\n"));
  // The collector must be empty again, or the next plain line would be taken as part of the
  // abandoned event.
  EXPECT_TRUE(collector.empty());
  // Plain lines pass with their leading blanks.
  EXPECT_EQ(launch::render_log4j_lines(collector, "  x"), std::vector<std::string>{"  x"});
}

TEST(LauncherLog, BufferedUntilFullFlushedOrDropped) {
  test::TempHome home;
  auto file = home.root() / "run.log";
  {
    auto log = launch::LauncherLog::create(file);
    ASSERT_TRUE(log);
    EXPECT_EQ((*log)->path(), file);
    (*log)->write_line("first");
    // The line is still in the buffer, so the file exists but is empty.
    EXPECT_EQ(test::read_file(file), "");
    (*log)->flush();
    EXPECT_EQ(test::read_file(file), "first\n");
    std::string big(9000, 'b');
    (*log)->write_line("second");
    (*log)->write_line(big);  // larger than the buffer: both reach the file in order
    EXPECT_EQ(test::read_file(file), "first\nsecond\n" + big + "\n");
    (*log)->write_line("last");
  }
  // Leaving the block dropped the last reference to the log, and that wrote out "last" without a
  // flush.
  EXPECT_TRUE(test::read_file(file).ends_with("\nlast\n"));
  // Comparing lengths instead of text keeps the check independent of the time zone.
  EXPECT_EQ(launch::launcher_log_file_name(0).size(), std::string("1970-01-01_00-00-00.log").size());
}

TEST(LauncherLog, LaunchesInTheSameSecondEachGetTheirOwnFile) {
  test::TempHome home;
  const auto dir = home.root() / "launcher-logs";
  std::filesystem::create_directories(dir);
  const auto name = launch::launcher_log_file_name(1767225600);
  // Cuts off the four characters of ".log" so that numbered names can be built from the rest.
  const std::string stem = name.substr(0, name.size() - 4);
  // A user's file that only looks like a numbered log is passed over, not opened.
  test::write_file(dir / (stem + "-3.log"), "kept");

  std::vector<std::shared_ptr<launch::LauncherLog>> logs;
  for (int i = 0; i < 5; ++i) {
    // The same path is asked for each time; a name already taken leads to the next number. The
    // third launch finds "-3" occupied by the user's file and therefore gets "-4".
    auto log = launch::LauncherLog::create(dir / name);
    ASSERT_TRUE(log) << i;
    (*log)->write_line("launch " + std::to_string(i));
    logs.push_back(*log);
  }
  std::vector<std::string> names;
  for (auto& log : logs) names.push_back(log->path().filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{name, stem + "-2.log", stem + "-4.log", stem + "-5.log", stem + "-6.log"}));
  // Releases the logs so that their buffered lines reach the files before these are read.
  logs.clear();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(test::read_file(dir / names[i]), "launch " + std::to_string(i) + "\n");
  EXPECT_EQ(test::read_file(dir / (stem + "-3.log")), "kept");

  // Side by side, as two quick launches of different instances sharing a folder would.
  const auto other = launch::launcher_log_file_name(1767225601);
  std::vector<std::thread> racers;
  // Sized before the threads start, so each can write its own element without a lock and no
  // reallocation moves them.
  std::vector<std::string> made(8);
  for (size_t i = 0; i < made.size(); ++i)
    racers.emplace_back([&, i] {
      if (auto log = launch::LauncherLog::create(dir / other)) made[i] = (*log)->path().filename().string();
    });
  for (auto& t : racers) t.join();
  std::sort(made.begin(), made.end());
  // std::unique finds equal neighbours only, hence the sort before it. It returns the end when no
  // name occurs twice.
  EXPECT_EQ(std::unique(made.begin(), made.end()), made.end()) << "two launches shared a file";
  // A failed create leaves its name empty, and empty strings sort to the front, so checking the
  // first covers all eight.
  EXPECT_FALSE(made.front().empty());

  // A link under the name is not followed.
  std::filesystem::create_symlink(home.root() / "elsewhere.log", dir / "linked.log");
  auto past_link = launch::LauncherLog::create(dir / "linked.log");
  ASSERT_TRUE(past_link);
  EXPECT_EQ((*past_link)->path().filename(), "linked-2.log");
  // The link's target did not exist beforehand; opening the log through the link would have
  // created it.
  EXPECT_FALSE(std::filesystem::exists(home.root() / "elsewhere.log"));
}

// The destructor closes just the write end, because the tests hand the read end to a
// platform::UniqueFd.
struct Pipe {
  int r = -1, w = -1;
  Pipe() {
    int fds[2];
    // Close-on-exec keeps a started program from inheriting the write end, which would hold back
    // the end of the stream.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    r = fds[0];
    w = fds[1];
  }
  // Blocks while the pipe is full, so large output has to be written from a thread other than the
  // reader's.
  void put(std::string_view s) { ASSERT_EQ(::write(w, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
  void close_writer() {
    ::close(w);
    // Marks the descriptor as closed so that the destructor does not close the same number again.
    w = -1;
  }
  ~Pipe() {
    if (w >= 0) ::close(w);
  }
};

TEST(GameOutputReaders, LinesLevelsStreamAndMaskReachLogAndEvents) {
  test::TempHome home;
  Collect events;
  auto log = *launch::LauncherLog::create(home.root() / "g.log");
  launch::GameLogTarget target{events, "inst", "stderr", log, "S3CR3T"};
  Pipe p;
  // All carriage returns before the line feed go, while one inside a line stays. Lines left empty
  // produce no event.
  p.put("token S3CR3T here\r\r\n\r\n\nmid\rdle\n");
  p.put("bad \xFF\xC3 bytes\n<log4j:Event level=\"ERROR\" thread=\"main\">\n");
  p.put("<log4j:Message><![CDATA[boom]]></log4j:Message>\n</log4j:Event>\n<log4j:Event level=\"INFO\">\nunfinished");
  // Without this the reader would wait for more input forever, as it runs on this thread and has
  // no cancel. The few bytes written so far fit in the pipe, so no second thread is needed.
  p.close_writer();
  launch::read_game_stream(target, platform::UniqueFd(p.r), nullptr);
  auto lines = events.lines();
  // FF and the C3 without its second byte become one replacement character each. The event still
  // open at the end of the stream comes out raw, split into its lines again.
  std::vector<std::string> expected{"token ******** here", "mid\rdle", "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes",
                                    "[] [main/ERROR]: boom", "<log4j:Event level=\"INFO\">", "unfinished"};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(events.events[3].second["level"], "ERROR");
  // A line without a marker carries a JSON null, not a missing key.
  EXPECT_EQ(events.events[0].second["level"], nullptr);
  EXPECT_EQ(core::json::dump(events.events[0].second),
            R"({"instanceId":"inst","line":"token ******** here","level":null,"stream":"stderr"})");
  log.reset();
  // The target shares ownership of the log, so both references must go before the buffered lines
  // are sure to be in the file.
  target.log.reset();
  std::string file;
  for (const auto& l : expected) file += l + "\n";
  EXPECT_EQ(test::read_file(home.root() / "g.log"), file);
}

// A line without an end goes on in pieces of at most 1 MiB, each a line of
// its own in the events and the log file: a cut never falls inside a
// character or the secret, and every byte arrives once, in order.
TEST(GameOutputReaders, LongLinesGoOnInPiecesOfAtMostOneMiB) {
  constexpr size_t kPiece = size_t{1} << 20;
  const std::string secret = "S3CR3T";
  // Pieces are measured before masking. In the secret's case the second piece holds 6 secret bytes
  // and 1048570 others, exactly 1 MiB of output, though its masked line is 2 bytes longer; the
  // remaining 6 bytes form the third. A line feed right after a full piece adds no empty line.
  struct Case {
    const char* what;
    std::string output;
    std::vector<std::string> lines;
  } cases[] = {
      {"a character across the cut", std::string(kPiece - 1, 'a') + "\xC3\xA9tail\n",
       {std::string(kPiece - 1, 'a'), "\xC3\xA9tail"}},
      {"the secret across the cut", std::string(kPiece - 3, 'b') + secret + std::string(kPiece, 'c') + "\n",
       {std::string(kPiece - 3, 'b'), "********" + std::string(kPiece - secret.size(), 'c'), std::string(secret.size(), 'c')}},
      {"exactly one piece, then its end", std::string(kPiece, 'd') + "\nnext\n", {std::string(kPiece, 'd'), "next"}},
      {"no end at all", std::string(2 * kPiece + kPiece / 2, 'e'),
       {std::string(kPiece, 'e'), std::string(kPiece, 'e'), std::string(kPiece / 2, 'e')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempHome home;
    Collect events;
    auto log = *launch::LauncherLog::create(home.root() / "g.log");
    launch::GameLogTarget target{events, "inst", "stdout", log, secret};
    Pipe p;
    // These outputs are larger than a pipe holds, so writing and reading must run side by side or
    // the write would block for good.
    std::thread writer([&] {
      p.put(c.output);
      p.close_writer();
    });
    launch::read_game_stream(target, platform::UniqueFd(p.r), nullptr);
    writer.join();
    EXPECT_EQ(events.lines(), c.lines);
    log.reset();
    target.log.reset();
    std::string file;
    for (const auto& l : c.lines) file += l + "\n";
    EXPECT_EQ(test::read_file(home.root() / "g.log"), file);
  }
}

TEST(GameOutputReaders, CancelEndsAReaderWhoseWriterStaysOpen) {
  Collect events;
  launch::GameLogTarget target{events, "inst", "stdout", nullptr, ""};
  Pipe p;  // the write end stays open, as with a process that inherited it
  launch::ReaderCancel cancel;
  auto done = std::async(std::launch::async, [&] { launch::read_game_stream(target, platform::UniqueFd(p.r), &cancel); });
  p.put("one\ntwo\npartial");
  // The reader is still waiting after the complete lines, since the open write end means that the
  // stream has not ended.
  EXPECT_EQ(done.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  cancel.cancel();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // Cancelling still delivers what had arrived, including the last line without its end.
  EXPECT_EQ(events.lines(), (std::vector<std::string>{"one", "two", "partial"}));
}

}  // namespace
}  // namespace qt::launch

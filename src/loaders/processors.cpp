#include "loaders/processors.hpp"

#include <poll.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "core/archive.hpp"
#include "core/hash.hpp"
#include "core/paths.hpp"
#include "core/strings.hpp"
#include "core/utf8.hpp"
#include "meta/maven.hpp"
#include "meta/version.hpp"
#include "platform/host.hpp"
#include "platform/process.hpp"

namespace qt::loaders {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStage = "Loader wird eingerichtet";
// How many lines of a failed processor's output its error shows.
constexpr size_t kFailureLines = 14;

std::string path_text(const fs::path& p) { return core::utf8::lossy(p.string()); }

fs::path meta_dir(const fs::path& data_dir) { return data_dir / "meta"; }

// The end of one output stream, as much as a failure message can show: the
// text after its 15th-last line break (so the last 14 lines of standard
// output followed by standard error come out as from the whole text), and
// of that at most kMax bytes. Memory stays bounded however much a processor
// prints.
class OutputTail {
 public:
  void add(std::string_view chunk) {
    bytes_.append(chunk);
    if (bytes_.size() > 2 * kMax) trim();
  }
  std::string text() {
    trim();
    return core::utf8::lossy(bytes_);
  }

 private:
  static constexpr size_t kMax = 64 * 1024;

  void trim() {
    size_t breaks = 0;
    for (size_t pos = bytes_.size(); pos > 0; --pos) {
      if (bytes_[pos - 1] == '\n' && ++breaks == kFailureLines + 1) {
        bytes_.erase(0, pos);
        break;
      }
    }
    if (bytes_.size() > kMax) {
      size_t cut = bytes_.size() - kMax;
      // Not inside a character: skip the continuation bytes of a cut one.
      for (int k = 0; k < 3 && cut < bytes_.size() && (static_cast<unsigned char>(bytes_[cut]) & 0xC0) == 0x80; ++k)
        ++cut;
      bytes_.erase(0, cut);
    }
  }

  std::string bytes_;
};

struct ProcessOutcome {
  int exit_code = 0;
  std::string output;  // the tail of standard output, then of standard error
};

// Reads both pipes to their end together (neither can fill up and stall the
// child), then reaps the child.
core::Result<ProcessOutcome> run_process(const fs::path& program, const std::vector<std::string>& args,
                                         const fs::path& cwd) {
  auto spawned = TRY(platform::ChildProcess::spawn(program, args, cwd));
  OutputTail tails[2];
  platform::UniqueFd* pipes[2] = {&spawned.stdout_pipe, &spawned.stderr_pipe};
  auto give_up = [&](int err) -> core::Result<ProcessOutcome> {
    spawned.process->stop();
    (void)spawned.process->wait();  // reaped only; the read error is what failed
    return core::fail(core::io_error_from_errno(err));
  };

  char buf[65536];
  while (*pipes[0] || *pipes[1]) {
    struct pollfd fds[2];
    for (int i = 0; i < 2; ++i) fds[i] = {pipes[i]->get(), POLLIN, 0};  // a closed pipe (-1) is not polled
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return give_up(errno);
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(pipes[i]->get(), buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return give_up(errno);
      }
      if (n == 0)
        pipes[i]->reset();
      else
        tails[i].add(std::string_view(buf, static_cast<size_t>(n)));
    }
  }
  int code = TRY(spawned.process->wait());
  return ProcessOutcome{code, tails[0].text() + tails[1].text()};
}

// The value of one client template of the profile's "data" section.
core::Result<std::string> data_value(const fs::path& data_dir, const fs::path& installer, const fs::path& work,
                                     const std::string& v) {
  if (v.empty()) return std::string();
  switch (v.front()) {
    case '\'':
      if (v.size() > 1 && v.back() == '\'') return v.substr(1, v.size() - 2);
      return v;
    case '/': {
      std::string entry = v.substr(1);
      // The name comes from the install profile: it lands below the work folder
      // or nowhere, and never through a link.
      auto target = core::paths::join_under(work, entry);
      if (!target || core::paths::crosses_link(work, *target))
        return core::fail(core::AppError::install(fmt::format("Ungültiger Installer-Eintrag: {}", entry)));
      bool written = TRY(core::extract_zip_entry_to_file(installer, entry, *target));
      if (!written) return core::fail(core::AppError::install(fmt::format("{} fehlt im Installer.", entry)));
      return path_text(*target);
    }
    case '[':
      if (v.size() > 1 && v.back() == ']')
        return path_text(TRY(maven_library_path(data_dir, std::string_view(v).substr(1, v.size() - 2))));
      return v;
    default:
      return v;
  }
}

core::Result<ProcessorData> build_data(const fs::path& data_dir, const nlohmann::json& profile,
                                       const fs::path& installer, const fs::path& work, const std::string& mc_version) {
  ProcessorData data;
  if (profile.is_object()) {
    auto it = profile.find("data");
    if (it != profile.end() && it->is_object()) {
      // nlohmann::json keeps object members in ascending byte order of their keys.
      for (const auto& [key, member] : it->items()) {
        if (!member.is_object()) continue;
        auto client = member.find("client");
        if (client == member.end() || !client->is_string()) continue;
        data[key] = TRY(data_value(data_dir, installer, work, client->get<std::string>()));
      }
    }
  }
  data["SIDE"] = "client";
  data["MINECRAFT_JAR"] = path_text(TRY(meta::client_jar_path(data_dir, mc_version)));
  data["MINECRAFT_VERSION"] = mc_version;
  data["MINECRAFT_JSON"] = path_text(TRY(meta::version_json_path(data_dir, mc_version)));
  data["ROOT"] = path_text(meta_dir(data_dir));
  data["INSTALLER"] = path_text(installer);
  data["LIBRARY_DIR"] = path_text(meta::libraries_dir(data_dir));
  return data;
}

// Whether a processor entry serves the client: anything but an object whose
// "sides" is an array without the string "client".
bool serves_client(const nlohmann::json& entry) {
  if (!entry.is_object()) return true;
  auto sides = entry.find("sides");
  if (sides == entry.end() || !sides->is_array()) return true;
  for (const auto& side : *sides)
    if (side.is_string() && side.get_ref<const std::string&>() == "client") return true;
  return false;
}

// The strings of an array member; elements of other types are skipped, a
// member of another type counts as absent.
std::vector<std::string> string_list(const nlohmann::json& entry, const char* key) {
  std::vector<std::string> out;
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_array()) return out;
  for (const auto& v : *it)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

struct DeclaredOutput {
  fs::path path;
  std::string expected;  // SHA-1 as declared, apostrophes around it removed; may be empty
};

// The entry's "outputs", resolved in ascending key order. Each must name a
// file below meta/libraries or the work folder: nothing else is read, hashed
// or expected of a processor.
core::Result<std::vector<DeclaredOutput>> declared_outputs(const fs::path& data_dir, const ProcessorData& data,
                                                           const fs::path& work, const nlohmann::json& entry) {
  std::vector<DeclaredOutput> out;
  if (!entry.is_object()) return out;
  auto outputs = entry.find("outputs");
  if (outputs == entry.end() || !outputs->is_object()) return out;
  const fs::path libraries = meta::libraries_dir(data_dir);
  for (const auto& [key, value] : outputs->items()) {
    std::string path = TRY(substitute_processor_arg(data_dir, data, key));
    std::string expected =
        TRY(substitute_processor_arg(data_dir, data, value.is_string() ? value.get<std::string>() : std::string()));
    size_t first = expected.find_first_not_of('\'');
    expected = first == std::string::npos ? std::string() : expected.substr(first, expected.find_last_not_of('\'') - first + 1);
    fs::path file(path);
    if (!core::paths::is_within(libraries, file) && !core::paths::is_within(work, file))
      return core::fail(core::AppError::install(fmt::format("Ungültige Prozessor-Ausgabe: {}", path)));
    out.push_back({std::move(file), std::move(expected)});
  }
  return out;
}

// Whether the file's metadata can be read at all.
bool metadata_readable(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::status(p, ec)) && !ec;
}

// What keeps one declared output from being in place: none when the file is
// there with its SHA-1 (in any letter case), else the line that says so. Io
// when the file exists but cannot be read.
core::Result<std::optional<std::string>> output_problem(const DeclaredOutput& o) {
  if (!metadata_readable(o.path)) return fmt::format("{}: erwartet {}, fehlt", path_text(o.path), o.expected);
  auto digest = TRY(core::hash::file_hex(o.path, core::hash::Algo::Sha1));
  if (core::strings::ascii_iequal(digest, o.expected)) return std::optional<std::string>();
  return fmt::format("{}: erwartet {}, gefunden {}", path_text(o.path), o.expected, digest);
}

// Whether every declared output is in place; never with no outputs. Stops at
// the first output that is not.
core::Result<bool> outputs_in_place(const std::vector<DeclaredOutput>& outputs) {
  if (outputs.empty()) return false;
  for (const auto& o : outputs)
    if (TRY(output_problem(o))) return false;
  return true;
}

// After a run that reported success: one line per output with a declared
// SHA-1 that is missing or differs.
core::Result<std::vector<std::string>> missed_outputs(const std::vector<DeclaredOutput>& outputs) {
  std::vector<std::string> lines;
  for (const auto& o : outputs) {
    if (o.expected.empty()) continue;
    if (auto problem = TRY(output_problem(o))) lines.push_back(std::move(*problem));
  }
  return lines;
}

core::Result<std::string> main_class_of(const fs::path& jar) {
  auto manifest = TRY(core::read_zip_entry_string(jar, "META-INF/MANIFEST.MF"));
  if (!manifest) return core::fail(core::AppError::install(fmt::format("{} hat kein Manifest.", path_text(jar))));
  constexpr std::string_view kKey = "Main-Class:";
  for (auto line : core::strings::split_lines(*manifest))
    if (line.starts_with(kKey)) return std::string(core::utf8::trim(line.substr(kKey.size())));
  return core::fail(core::AppError::install(fmt::format("{} hat keine Main-Class.", path_text(jar))));
}

core::Status run_processor(const fs::path& data_dir, const ProcessorData& data, const nlohmann::json& entry,
                           const std::vector<DeclaredOutput>& outputs, const fs::path& java) {
  auto jar_member = entry.is_object() ? entry.find("jar") : entry.end();
  if (!entry.is_object() || jar_member == entry.end() || !jar_member->is_string())
    return core::fail(core::AppError::install("Prozessor ohne \"jar\"."));
  const fs::path jar = TRY(maven_library_path(data_dir, jar_member->get_ref<const std::string&>()));
  const std::string main_class = TRY(main_class_of(jar));

  std::string class_path = path_text(jar);
  for (const auto& coordinate : string_list(entry, "classpath")) {
    class_path += platform::host().class_path_separator;
    class_path += path_text(TRY(maven_library_path(data_dir, coordinate)));
  }
  std::vector<std::string> args{"-cp", std::move(class_path), main_class};
  for (const auto& tmpl : string_list(entry, "args")) args.push_back(TRY(substitute_processor_arg(data_dir, data, tmpl)));

  auto outcome = TRY(run_process(java, args, meta_dir(data_dir)));
  auto failed = [&](const std::string& details) {
    return core::fail(core::AppError::install(fmt::format("Loader-Prozessor {} fehlgeschlagen:\n{}", main_class, details)));
  };
  if (outcome.exit_code != 0) {
    auto lines = core::strings::split_lines(outcome.output);
    size_t from = lines.size() > kFailureLines ? lines.size() - kFailureLines : 0;
    return failed(fmt::to_string(fmt::join(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end(), "\n")));
  }
  // An exit code of 0 is no proof: a missing or wrong output would only
  // show when the game starts.
  auto missed = TRY(missed_outputs(outputs));
  if (!missed.empty()) return failed(fmt::to_string(fmt::join(missed, "\n")));
  return {};
}

}  // namespace

core::Result<fs::path> maven_library_path(const fs::path& data_dir, std::string_view coordinate) {
  auto file = meta::library_file(meta::libraries_dir(data_dir), coordinate);
  if (!file) return core::fail(core::AppError::install(fmt::format("Ungültige Maven-Koordinate: {}", coordinate)));
  return std::move(*file);
}

core::Result<std::string> substitute_processor_arg(const fs::path& data_dir, const ProcessorData& data,
                                                   std::string_view tmpl) {
  if (tmpl.size() >= 2 && tmpl.front() == '[' && tmpl.back() == ']')
    return path_text(TRY(maven_library_path(data_dir, tmpl.substr(1, tmpl.size() - 2))));
  std::string out(tmpl);
  for (const auto& [key, value] : data) core::strings::replace_all(out, "{" + key + "}", value);
  return out;
}

fs::path processor_work_dir(const fs::path& installer) {
  // stem(): the name without its last extension; ".name" and "name" stay whole.
  return installer.parent_path() / (installer.filename().stem().string() + "-data");
}

core::Status run_forge_processors(const state::AppState& state, const download::ProgressReporter& reporter,
                                  const nlohmann::json& profile, const fs::path& installer,
                                  const std::string& mc_version, const fs::path& java) {
  // 1.-2. The processors that serve the client, in their order.
  std::vector<const nlohmann::json*> kept;
  if (profile.is_object()) {
    auto processors = profile.find("processors");
    if (processors != profile.end() && processors->is_array())
      for (const auto& entry : *processors)
        if (serves_client(entry)) kept.push_back(&entry);
  }
  if (kept.empty()) return {};

  // 3.-5. The data map.
  const fs::path& data_dir = state.data_dir;
  const uint64_t total = kept.size();
  const fs::path work = processor_work_dir(installer);
  const ProcessorData data = TRY(build_data(data_dir, profile, installer, work, mc_version));

  // 6. One processor after another.
  for (uint64_t i = 0; i < total; ++i) {
    download::emit_install_progress(reporter, kStage, i, total);
    const nlohmann::json& entry = *kept[i];
    auto outputs = TRY(declared_outputs(data_dir, data, work, entry));
    if (TRY(outputs_in_place(outputs))) continue;
    TRY(run_processor(data_dir, data, entry, outputs, java));
  }

  // 7.
  download::emit_install_progress(reporter, kStage, total, total);
  return {};
}

}  // namespace qt::loaders

#include "instances/jvm_args.hpp"

#include <fmt/ranges.h>

#include <algorithm>
#include <array>

#include "core/log.hpp"
#include "core/utf8.hpp"

namespace qt::instances {

namespace {

constexpr std::string_view kLog = "quarrytide_lib::instances";

// Which collector runs and how it manages the heap. None of them names a
// file, a port or code; the experimental ones need the unlock switch, which
// itself only makes such switches settable.
constexpr std::array<std::string_view, 20> kSwitches{
    // The collector.
    "UseG1GC", "UseZGC", "ZGenerational", "UseShenandoahGC", "UseParallelGC", "UseSerialGC", "UseConcMarkSweepGC",
    "UseParNewGC",
    // How it works the heap.
    "UnlockExperimentalVMOptions", "ParallelRefProcEnabled", "AlwaysPreTouch", "DisableExplicitGC",
    "UseStringDeduplication", "UseAdaptiveSizePolicy", "UseCMSInitiatingOccupancyOnly", "PerfDisableSharedMem",
    "UseNUMA", "UseLargePages", "UseTransparentHugePages", "UseCompressedOops"};

enum class Value { Number, Size };

struct Tuning {
  std::string_view name;
  Value value;
};

// Pause goals, heap shares, thread counts and region and pool sizes.
constexpr std::array<Tuning, 25> kTuning{{
    {"MaxGCPauseMillis", Value::Number},
    {"GCPauseIntervalMillis", Value::Number},
    {"G1HeapRegionSize", Value::Size},
    {"G1NewSizePercent", Value::Number},
    {"G1MaxNewSizePercent", Value::Number},
    {"G1ReservePercent", Value::Number},
    {"G1HeapWastePercent", Value::Number},
    {"G1MixedGCCountTarget", Value::Number},
    {"G1MixedGCLiveThresholdPercent", Value::Number},
    {"G1RSetUpdatingPauseTimePercent", Value::Number},
    {"InitiatingHeapOccupancyPercent", Value::Number},
    {"CMSInitiatingOccupancyFraction", Value::Number},
    {"SurvivorRatio", Value::Number},
    {"NewRatio", Value::Number},
    {"MaxTenuringThreshold", Value::Number},
    {"ParallelGCThreads", Value::Number},
    {"ConcGCThreads", Value::Number},
    {"ZCollectionInterval", Value::Number},
    {"NewSize", Value::Size},
    {"MaxNewSize", Value::Size},
    {"SoftMaxHeapSize", Value::Size},
    {"MetaspaceSize", Value::Size},
    {"MaxMetaspaceSize", Value::Size},
    {"ReservedCodeCacheSize", Value::Size},
    {"MaxDirectMemorySize", Value::Size},
}};

// Text encodings, locale, the network stack's address choice, the mod
// loaders' certificate and patch checks, and the logging library's lookup
// switch. Properties that name files, classes or URLs are not here.
constexpr std::array<std::string_view, 13> kProperties{
    "file.encoding",
    "stdout.encoding",
    "stderr.encoding",
    "sun.stdout.encoding",
    "sun.stderr.encoding",
    "user.language",
    "user.country",
    "java.net.preferIPv4Stack",
    "java.net.preferIPv6Addresses",
    "fml.ignoreInvalidMinecraftCertificates",
    "fml.ignorePatchDiscrepancies",
    "fml.earlyprogresswindow",
    "log4j2.formatMsgNoLookups",
};

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_number(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_ascii_digit); }

bool is_size(std::string_view s) {
  if (!s.empty() && std::string_view("kKmMgG").find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  return is_number(s);
}

bool is_property_value(std::string_view s) {
  auto safe = [](char c) {
    return is_ascii_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '_' || c == '-';
  };
  return !s.empty() && s.size() <= 64 && std::all_of(s.begin(), s.end(), safe);
}

template <class List>
bool names(const List& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

bool is_allowed_imported(std::string_view arg) {
  for (std::string_view size_option : {"-Xmx", "-Xms", "-Xmn", "-Xss"})
    if (arg.starts_with(size_option)) return is_size(arg.substr(size_option.size()));
  if (arg.starts_with("-XX:+") || arg.starts_with("-XX:-")) return names(kSwitches, arg.substr(5));
  auto eq = arg.find('=');
  if (eq == std::string_view::npos) return false;
  auto value = arg.substr(eq + 1);
  if (arg.starts_with("-XX:")) {
    auto name = arg.substr(4, eq - 4);
    auto t = std::find_if(kTuning.begin(), kTuning.end(), [&](const Tuning& t) { return t.name == name; });
    return t != kTuning.end() && (t->value == Value::Size ? is_size(value) : is_number(value));
  }
  if (arg.starts_with("-D")) return names(kProperties, arg.substr(2, eq - 2)) && is_property_value(value);
  return false;
}

}  // namespace

std::vector<std::string> split_jvm_args(std::string_view text) { return core::utf8::split_white_space(text, /*quotes=*/true); }

ImportedJvmArgs filter_imported_jvm_args(std::string_view text) {
  ImportedJvmArgs out;
  std::vector<std::string> kept;
  for (auto& a : split_jvm_args(text)) (is_allowed_imported(a) ? kept : out.dropped).push_back(std::move(a));
  if (out.dropped.empty()) {
    out.kept = std::string(text);
    return out;
  }
  out.kept = fmt::format("{}", fmt::join(kept, " "));
  // Strings in a formatted list are quoted and escaped: the record stays one line.
  core::log::warn(kLog, "Beim Import verworfene JVM-Argumente: {}", out.dropped);
  return out;
}

}  // namespace qt::instances

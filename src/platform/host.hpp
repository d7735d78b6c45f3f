#pragma once
// The facts about the machine we run on, in one place. The version documents
// and download services describe every platform as data; this record picks
// the values for ours. Tests build the Windows record to check the same rules
// against the values the vendor documents give for Windows.

#include <string_view>

namespace qt::platform {

struct HostPlatform {
  std::string_view os_name;        // name in version-document rules and natives maps: "windows", "linux", "osx"
  std::string_view arch;           // rule "arch" and the ${arch} natives placeholder: "x86", "x86_64"
  std::string_view arch_bits;      // "64", for the ${arch} placeholder of old natives classifiers
  std::string_view os_version;     // compared with rule "version" patterns
  std::string_view java_exe;       // "bin/java" or "bin\\javaw.exe" style file name of the runtime executable
  std::string_view java_exe_name;  // file name only: "java" or "javaw.exe"
  char class_path_separator;       // ':' or ';'
  std::string_view adoptium_os;    // Adoptium's os parameter: "linux", "windows"
  std::string_view adoptium_arch;  // Adoptium's architecture parameter: "x64"
  std::string_view archive_kind;   // Adoptium package: "tar.gz" or "zip"
};

inline constexpr HostPlatform kLinuxX64{"linux", "x86_64", "64", "", "bin/java", "java", ':', "linux", "x64", "tar.gz"};
inline constexpr HostPlatform kWindowsX64{"windows", "x86_64", "64", "10.0", "bin/javaw.exe", "javaw.exe", ';', "windows", "x64", "zip"};

// The platform this build runs on.
const HostPlatform& host();

}  // namespace qt::platform

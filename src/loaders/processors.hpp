#pragma once
// The install processors of a current Forge or NeoForge install profile: small
// Java programs, each packed as a library jar, that make the patched game
// files from the vanilla client jar and from data files inside the installer.
// Only the processors that serve the client run, one after another, each as
// its own process of the given Java runtime; one whose declared outputs are
// all in place with the expected SHA-1 is skipped.
//
// Every file a profile names stays inside the data folder: Maven coordinates
// resolve only below meta/libraries, data files only below the work folder,
// and declared outputs must lie in one of the two.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "download/progress.hpp"
#include "state/app_state.hpp"

namespace qt::loaders {

// The named values the templates of one run refer to as {KEY}: the client
// values of the profile's "data" section and the built-in keys (SIDE,
// MINECRAFT_JAR, MINECRAFT_VERSION, MINECRAFT_JSON, ROOT, INSTALLER,
// LIBRARY_DIR). Lookups are exact and case-sensitive; substitution applies
// the entries in ascending key order.
using ProcessorData = std::map<std::string, std::string>;

// The file of a Maven coordinate in the shared library store: data folder,
// "meta", "libraries", then the coordinate's Maven path. A coordinate that
// gives no path, or whose path would leave the store, fails with Install
// "Ungültige Maven-Koordinate: {coordinate}". Touches no file.
core::Result<std::filesystem::path> maven_library_path(const std::filesystem::path& data_dir,
                                                       std::string_view coordinate);

// One argument or output template resolved. A whole template "[coordinate]"
// (at least two characters) becomes maven_library_path() of the coordinate as
// text; any other template has every "{KEY}" of a data entry replaced by its
// value (all occurrences, left to right; text put in by one entry is searched
// by the entries after it). Unknown placeholders stay as they are.
core::Result<std::string> substitute_processor_arg(const std::filesystem::path& data_dir, const ProcessorData& data,
                                                   std::string_view tmpl);

// The folder that receives the data files an install profile takes from its
// installer: "<installer file name without its last extension>-data" beside
// the installer (forge-1.20.1-47.3.0-installer.jar gives
// forge-1.20.1-47.3.0-installer-data). A name without a dot, or whose only
// dot is its first character, is taken whole. Touches no file.
std::filesystem::path processor_work_dir(const std::filesystem::path& installer);

// Runs the client-side processors of a current install profile, one after another.
//
// Processors whose "sides" is an array without "client" are left out; with
// none left this returns at once and touches nothing. Otherwise it reports
// "Loader wird eingerichtet" with done i of n before each processor (skipped
// ones included) and n of n at the end. Each process runs as
// `java -cp <jar:classpath…> <Main-Class> <args…>` in data folder/meta, with
// both output pipes drained while it runs.
//
// Failures (Install unless said otherwise):
//   "Ungültige Maven-Koordinate: {}"     a coordinate gives no file in meta/libraries
//   "Ungültiger Installer-Eintrag: {}"   a "/…" data value whose name would leave the work
//                                        folder (or pass a link on the way); nothing written
//   "{} fehlt im Installer."             a "/…" data value the installer does not hold
//   "Ungültige Prozessor-Ausgabe: {}"    a declared output outside meta/libraries and the work folder
//   "Prozessor ohne \"jar\"."            an entry that is no object or has no string "jar"
//   "{} hat kein Manifest." / "{} hat keine Main-Class."   the processor jar, by its path
//   "Loader-Prozessor {} fehlgeschlagen:\n{}"  by main class: after an exit code other than 0
//                                        the last 14 output lines (standard output, then
//                                        standard error); after exit 0 one line per declared
//                                        output that is missing or has another SHA-1
//                                        ("{path}: erwartet {sha1}, fehlt" /
//                                        "{path}: erwartet {sha1}, gefunden {sha1}")
//   Io                                   an output that exists but cannot be read; the process
//                                        cannot be started, awaited or read
// plus the errors of reading the installer and the processor jar. Nothing is
// undone after a failure.
core::Status run_forge_processors(const state::AppState& state, const download::ProgressReporter& reporter,
                                  const nlohmann::json& profile, const std::filesystem::path& installer,
                                  const std::string& mc_version, const std::filesystem::path& java);

}  // namespace qt::loaders

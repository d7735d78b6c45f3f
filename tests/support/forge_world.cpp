/*
 * Builds Forge and NeoForge installers in memory and serves them over loopback HTTP together with
 * the libraries, checksum files and version listings that belong to them. The ForgeWorld
 * constructor runs one InstallerBuilder per requested installer, puts the results into the file
 * map, writes the Mojang-hosted libraries into the mirror's folder, and starts the server last.
 * Every digest written into a profile is computed from the same bytes that are served, packed or
 * expected from a processor, so content and digest have to be changed together. The request
 * handler reads the file map without a lock, which holds because the map is complete before the
 * server starts; request logs, faults and delays share one mutex.
 */
#include "support/forge_world.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/hash.hpp"
#include "core/random.hpp"
#include "meta/maven.hpp"
#include "support/standin.hpp"
#include "support/temp_home.hpp"

namespace qt::test {

namespace {

using ojson = nlohmann::ordered_json;

// The mapping set every synthetic installer names.
constexpr const char* kMcp = "20251209.120000";
// Used twice per modern installer: as the mainClass of the version JSON and as the class the entry
// jar is built for. Both must stay the same or the started game finds no such class.
constexpr const char* kEntryMain = "cpw.mods.bootstraplauncher.BootstrapLauncher";
constexpr const char* kLaunchWrapperMain = "net.minecraft.launchwrapper.Launch";
constexpr const char* kTime = "2025-12-10T12:00:00+00:00";

ojson comment() {
  return ojson::array({"Please do not automate the download and installation of Forge.",
                       "Our efforts are supported by ads from the download page.",
                       "If you MUST automate this, please consider supporting the project through https://www.patreon.com/LexManos/"});
}

// The members a loader's version.json begins with, in the installers' order.
ojson version_document(const std::string& id, const std::string& main_class, const std::string& mc) {
  // The ordered JSON type keeps members in the order written here. Callers add their arguments and
  // libraries afterwards, so those come last in the document.
  return ojson{{"_comment_", comment()},   {"id", id},          {"time", kTime},
               {"releaseTime", kTime},     {"type", "release"}, {"mainClass", main_class},
               {"inheritsFrom", mc},       {"logging", ojson::object()}};
}

// The generic form has forward slashes on every platform, so the result serves as a URL path and
// an archive entry name as well as a file path.
std::string relative_of(const std::string& coordinate) {
  auto rel = meta::maven_path(coordinate);
  if (!rel) throw std::runtime_error("not a coordinate: " + coordinate);
  return rel->generic_string();
}

// Bytes that look random (they do not compress), the same for the same key.
std::string noise(std::string_view key, uint64_t size) {
  // An FNV-1a style hash turns the key into the generator's seed. The unsigned multiplication
  // wraps by definition, so the result is the same on every platform.
  uint64_t x = 1469598103934665603ull;
  for (unsigned char c : key) x = (x ^ c) * 1099511628211ull;
  // The xorshift steps below would give zero for ever from a zero state.
  if (x == 0) x = 1;
  std::string out(size, '\0');
  for (size_t i = 0; i < size;) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // Each state yields eight bytes, lowest first, by shifting, so byte order of the machine does
    // not matter. The size check ends a partial group: for size 10 the second round writes two
    // bytes.
    for (int k = 0; k < 8 && i < size; ++k, ++i) out[i] = static_cast<char>((x >> (k * 8)) & 0xFF);
  }
  return out;
}

// A jar that stands for a library: the same bytes for the same coordinate.
std::string library_jar(const std::string& coordinate, uint64_t size) {
  // The size is a target, not exact: 400 bytes are set aside for the two text entries and the
  // archive's own records.
  std::vector<ArchiveItem> items{{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n"},
                                 {"standin.txt", "stand-in for " + coordinate + "\n"}};
  // A size of 400 or less adds no padding, which also keeps the unsigned subtraction from
  // wrapping. A size of 1000 gives 600 bytes of noise, which compression cannot shrink.
  if (size > 400) items.push_back({"pad.bin", noise(coordinate, size - 400)});
  return make_zip(items);
}

// The last element is reported as both latest and release, so the order of the list matters. The
// constructor appends the built installers after the merely listed versions, which makes the last
// built one the newest.
std::string metadata_xml(const std::string& group, const std::string& artifact, const std::vector<std::string>& versions) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<metadata>\n  <groupId>" + group + "</groupId>\n  <artifactId>" +
                    artifact + "</artifactId>\n  <versioning>\n";
  // back() needs an element; an empty list gives a document with an empty versions element and no
  // latest or release.
  if (!versions.empty())
    xml += "    <latest>" + versions.back() + "</latest>\n    <release>" + versions.back() + "</release>\n";
  xml += "    <versions>\n";
  for (const auto& v : versions) xml += "      <version>" + v + "</version>\n";
  xml += "    </versions>\n    <lastUpdated>20251210120000</lastUpdated>\n  </versioning>\n</metadata>\n";
  return xml;
}

// The client jar the mirror serves for a game version.
std::string client_jar_of(const LoopbackMirror& mirror, const std::string& mc_version) {
  // Goes from the version's own JSON to the file behind its client URL. That URL must begin with
  // the mirror's base: the base and the slash after it are cut off, and the rest is the path
  // inside the mirror's folder.
  const auto* v = mirror.content().version(mc_version);
  if (!v) throw std::runtime_error("the mirror serves no version " + mc_version);
  auto doc = nlohmann::json::parse(v->text);
  std::string url = doc["downloads"]["client"]["url"];
  return read_file(mirror.content().folder / url.substr(mirror.base().size() + 1));
}

// Puts one expected digest of the profile, MC_EXTRA_SHA, in capitals while the others stay lower
// case, so a reader has to compare digests without regard to case. The unsigned char parameter is
// needed because toupper is undefined for negative values.
std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// One installer: its libraries, profile, version JSON and archive.
class InstallerBuilder {
 public:
  // Options and mirror are held by reference and must outlive the builder; the constructor below
  // uses it as a temporary within one expression. The base and folder are copied.
  InstallerBuilder(const ForgeInstallerOptions& options, const std::string& base, const LoopbackMirror& mirror,
                   const std::filesystem::path& folder)
      : options_(options), base_(base), mirror_(mirror), folder_(folder) {}

  // Runs once per builder, since the result is moved out at the end. First come the names and
  // paths common to all formats, then the format's own documents and libraries, then the archive.
  ForgeInstaller build() {
    auto& in = inst_;
    in.options = options_;
    const bool neo = options_.loader == state::Loader::NeoForge;
    if (!neo && options_.loader != state::Loader::Forge) throw std::runtime_error("ForgeWorld: Forge or NeoForge only");
    in.group = neo ? "net.neoforged" : "net.minecraftforge";
    // NeoForge for 1.20.1 is published under the artifact name "forge"; for other game versions it
    // is "neoforge". Later choices of version id and game arguments test this name, not only the
    // loader.
    in.artifact = neo && options_.mc_version != "1.20.1" ? "neoforge" : "forge";
    // NeoForge files live under their own path prefix, so both loaders' repositories fit on one
    // server. endpoints() must name the same prefix.
    prefix_ = neo ? "/releases" : "";
    in.repository = base_ + prefix_;
    in.file_name = in.artifact + "-" + options_.version + "-installer.jar";
    std::string group_path = in.group;
    std::replace(group_path.begin(), group_path.end(), '.', '/');
    in.url_path = prefix_ + "/" + group_path + "/" + in.artifact + "/" + options_.version + "/" + in.file_name;
    in.url = base_ + in.url_path;
    // One log per loader and version keeps the runs of different installers apart. The processors
    // receive this path in their --log argument, and processor_runs() reads it back.
    in.run_log = folder_ / "runs" / (std::string(state::name_of(options_.loader)) + "-" + options_.version + ".log");
    // The build number: the version without its "<mc>-" prefix, where it has one.
    build_ = options_.version.starts_with(options_.mc_version + "-") ? options_.version.substr(options_.mc_version.size() + 1) : options_.version;

    // The format methods read the group, artifact, prefix_ and build_ set above, so they cannot
    // run earlier.
    switch (options_.format) {
      case ForgeFormat::Modern: modern(); break;
      case ForgeFormat::NoProcessors: no_processors(); break;
      case ForgeFormat::Legacy: legacy(); break;
    }
    // Inserted at the front because the format step has already added entries. Readers that stream
    // a jar, such as Java's JarInputStream, find the manifest only at its start.
    entries_.insert(entries_.begin(), {"META-INF/MANIFEST.MF",
                                       "Manifest-Version: 1.0\r\nMain-Class: net.minecraftforge.installer.SimpleInstaller\r\n\r\n"});
    entries_.push_back({"big_logo.png", "\x89PNG stand-in\n"});
    in.bytes = make_zip(entries_);
    // The explicit move is needed because a member, unlike a local variable, would be copied on
    // return.
    return std::move(inst_);
  }

 private:
  // Without a size callback the result is 0, which makes library_jar() leave out the padding.
  uint64_t size_of(const std::string& coordinate) const { return options_.library_size ? options_.library_size(coordinate) : 0; }

  // Records a library and decides by its source where its bytes can be found: on this server, on
  // the mirror, or under maven/ in the installer. The returned reference points into a vector, so
  // it is valid only until the next call; callers finish with it before adding another.
  ForgeLibrary& add(const std::string& coordinate, std::string bytes, ForgeLibrary::Source source, bool in_profile) {
    ForgeLibrary lib;
    lib.coordinate = coordinate;
    lib.library_path = relative_of(coordinate);
    lib.bytes = std::move(bytes);
    lib.source = source;
    lib.in_profile = in_profile;
    if (source == ForgeLibrary::Source::Repository) lib.url_path = prefix_ + "/" + lib.library_path;
    if (source == ForgeLibrary::Source::Mojang) lib.url_path = "/libraries/" + lib.library_path;
    // Must come before the push below, which moves the library and its bytes away.
    if (source == ForgeLibrary::Source::Installer) entries_.push_back({"maven/" + lib.library_path, lib.bytes});
    inst_.libraries.push_back(std::move(lib));
    return inst_.libraries.back();
  }

  // An installer-only library has no address of its own and gets an empty URL. Callers that want
  // another one use the artifact_entry() overload with a URL.
  std::string url_of(const ForgeLibrary& lib) const {
    switch (lib.source) {
      case ForgeLibrary::Source::Repository: return base_ + lib.url_path;
      case ForgeLibrary::Source::Mojang: return mirror_.base() + lib.url_path;
      case ForgeLibrary::Source::Installer: return "";
    }
    return "";
  }

  // The library as version.json and install_profile.json list it; `url` replaces its own.
  static ojson artifact_entry(const ForgeLibrary& lib, const std::string& url) {
    // Digest and size are taken from the recorded bytes, so they agree with a download even when
    // the size callback changes the padding.
    return ojson{{"name", lib.coordinate},
                 {"downloads",
                  {{"artifact",
                    {{"path", lib.library_path}, {"url", url}, {"sha1", core::sha1_hex(lib.bytes)}, {"size", lib.bytes.size()}}}}}};
  }
  ojson artifact_entry(const ForgeLibrary& lib) const { return artifact_entry(lib, url_of(lib)); }

  // These go into the version's list only, not the profile's, and are used to make an install as
  // large as a test wants.
  void add_extra_libraries(ojson& list) {
    for (size_t i = 0; i < options_.extra_libraries; ++i) {
      // The index is in both name and version, so each coordinate is distinct: i = 3 gives
      // library3 in version 1.3.
      std::string coordinate = "org.quarrytide.filler:library" + std::to_string(i) + ":1." + std::to_string(i);
      list.push_back(artifact_entry(add(coordinate, library_jar(coordinate, size_of(coordinate)), ForgeLibrary::Source::Repository, false)));
    }
  }

  // Writes the format with processors. It makes two library lists, one in version.json for running
  // the game and one in install_profile.json for the processors. The files the client processors
  // should produce are worked out before the data section, because their digests are written into
  // it.
  void modern() {
    auto& in = inst_;
    const bool neo = options_.loader == state::Loader::NeoForge;
    const std::string& mc = options_.mc_version;
    const std::string mcp = mc + "-" + kMcp;
    const std::string tools = neo ? "net.neoforged.installertools" : "net.minecraftforge";
    const std::string tools_version = neo ? "2.1.2" : "1.4.1";
    // An id given by the test wins. Otherwise the form depends on loader and artifact: for game
    // 1.20.1 and version "1.20.1-7", build_ is "7" and the id is "1.20.1-neoforge-7" or
    // "1.20.1-forge-7".
    in.version_id = !options_.version_id.empty() ? options_.version_id
                    : neo && in.artifact == "neoforge" ? "neoforge-" + options_.version
                    : neo ? mc + "-neoforge-" + build_
                          : mc + "-forge-" + build_;
    in.main_class = kEntryMain;
    const std::string log = in.run_log.string();
    using Source = ForgeLibrary::Source;

    // version.json: the entry point, a loader library only the installer carries, two downloads.
    ojson libraries = ojson::array();
    // The launcher's coordinate carries the entry jar instead of a plain library, so the mainClass
    // named above can really be started.
    libraries.push_back(artifact_entry(
        add(neo ? "cpw.mods:bootstraplauncher:2.0.2" : "cpw.mods:bootstraplauncher:1.1.2", loader_entry_jar(kEntryMain), Source::Repository, false)));
    {
      // The reference is used at once, inside this block, because the next add() may move the
      // vector's elements. The empty URL leaves the copy under maven/ in the installer as the only
      // source.
      auto& loader = add(in.group + ":fmlloader:" + options_.version, library_jar(in.group + ":fmlloader:" + options_.version, 0), Source::Installer, false);
      libraries.push_back(artifact_entry(loader, ""));
    }
    for (const std::string& c : {std::string("org.ow2.asm:asm:9.8"), neo ? std::string("net.neoforged:bus:8.0.5") : std::string("net.minecraftforge:eventbus:6.2.27")})
      libraries.push_back(artifact_entry(add(c, library_jar(c, size_of(c)), Source::Repository, false)));
    add_extra_libraries(libraries);

    // NeoForge for 1.20.1 takes the second branch: it passes the same arguments as Forge, with its
    // own group as --fml.forgeGroup.
    ojson game = neo && in.artifact == "neoforge"
                     ? ojson::array({"--fml.neoForgeVersion", options_.version, "--fml.fmlVersion", "4.0.42", "--fml.mcVersion", mc,
                                     "--fml.neoFormVersion", kMcp, "--launchTarget", "forgeclient"})
                     : ojson::array({"--launchTarget", "forgeclient", "--fml.forgeVersion", build_, "--fml.mcVersion", mc,
                                     "--fml.forgeGroup", in.group, "--fml.mcpVersion", kMcp});
    // The ${...} names stay in the document as text; the launcher fills them in when it starts the
    // game.
    ojson jvm = ojson::array({"-Djava.net.preferIPv6Addresses=system",
                              "-DignoreList=bootstraplauncher,securejarhandler,asm-commons,asm-util,asm-analysis,asm-tree,asm,"
                              "JarJarFileSystems,client-extra,fmlcore,javafmllanguage,lowcodelanguage,mclanguage,forge-,${version_name}.jar",
                              "-DlibraryDirectory=${library_directory}"});
    ojson version = version_document(in.version_id, in.main_class, mc);
    version["arguments"] = ojson{{"game", game}, {"jvm", jvm}};
    version["libraries"] = libraries;
    // The text is fixed here and later packed unchanged, so additions to the document must come
    // before this line.
    in.version_json = version.dump(2);

    // install_profile.json: the processors' jars and class path, the mapping set, the loader itself.
    const std::string installertools = tools + ":installertools:" + tools_version;
    const std::string jarsplitter = tools + ":jarsplitter:" + tools_version;
    const std::string binarypatcher = tools + ":binarypatcher:" + tools_version;
    // The fourth part of the coordinate is a classifier and becomes part of the file name. An
    // extension after "@", as in the mapping archive below, replaces the default jar.
    const std::string renamer = neo ? "net.neoforged:AutoRenamingTool:2.0.3:all" : "net.minecraftforge:ForgeAutoRenamingTool:1.0.6:all";
    const std::string srgutils = neo ? "net.neoforged:srgutils:1.0.9" : "net.minecraftforge:srgutils:0.5.10";
    const std::string lzma = "com.github.jponge:lzma-java:1.3";
    const std::string jopt = "net.sf.jopt-simple:jopt-simple:6.0-alpha-3";
    const std::string mcp_config = neo ? "net.neoforged:neoform:" + mcp + "@zip" : "de.oceanlabs.mcp:mcp_config:" + mcp + "@zip";
    const std::string universal = in.group + ":" + in.artifact + ":" + options_.version + ":universal";
    ojson profile_libraries = ojson::array();
    // All four tools get a runnable jar. The processor steps further down are told apart by their
    // --task argument.
    for (const auto& c : {installertools, jarsplitter, binarypatcher, renamer})
      profile_libraries.push_back(artifact_entry(add(c, processor_jar(), Source::Repository, true)));
    for (const auto& c : {srgutils, lzma})
      profile_libraries.push_back(artifact_entry(add(c, library_jar(c, size_of(c)), Source::Repository, true)));
    // Comes from the mirror instead of the loader's repository, so an install has to fetch the
    // processors' class path from two hosts.
    profile_libraries.push_back(artifact_entry(add(jopt, library_jar(jopt, 0), Source::Mojang, true)));
    profile_libraries.push_back(artifact_entry(
        add(mcp_config, make_zip({{"config.json", "{\"version\": \"" + mcp + "\"}\n"}}), Source::Repository, true)));
    {
      // The repository does not serve it: only the installer's copy can place it.
      auto& lib = add(universal, library_jar(universal, 0), Source::Installer, true);
      // Unlike the loader library in version.json, this one is listed with a full repository URL.
      // Since no file is stored there, a download gets 404.
      profile_libraries.push_back(artifact_entry(lib, in.repository + "/" + lib.library_path));
    }

    // What the client processors make, and the digests the profile expects.
    const std::string mappings = (neo ? "[net.neoforged:neoform:" : "[de.oceanlabs.mcp:mcp_config:") + mcp + ":mappings@txt]";
    const std::string slim = "net.minecraft:client:" + mcp + ":slim";
    const std::string extra = "net.minecraft:client:" + mcp + ":extra";
    const std::string srg = "net.minecraft:client:" + mcp + ":srg";
    const std::string mojmaps = "net.minecraft:client:" + mcp + ":mappings@txt";
    const std::string patched = in.group + ":" + in.artifact + ":" + options_.version + ":client";
    // The noise is keyed by the installer's URL path, so two installers never share patch bytes by
    // accident and a mixed-up patched file is noticed by its digest.
    in.binpatch = "binary patches of " + std::string(state::name_of(options_.loader)) + " " + options_.version + "\n" +
                  noise(in.url_path, 2048);
    // Fails here if the mirror has no such game version, so modern installers need a mirror that
    // serves theirs.
    const std::string client_jar = client_jar_of(mirror_, mc);
    // Records a file a client processor should make and returns its SHA-1. The digest is taken
    // from the stored element because the parameter has been moved from by then.
    auto output = [&](std::string task, std::string key, std::string coordinate, std::string content) {
      in.outputs.push_back({std::move(task), std::move(key), coordinate, relative_of(coordinate), std::move(content)});
      return core::sha1_hex(in.outputs.back().content);
    };
    // Drops the first and last character, so "[a:b:c]" becomes "a:b:c"; a coordinate in brackets
    // could not be turned into a path.
    const auto mappings_sha = output("MCP_DATA", "MAPPINGS", mappings.substr(1, mappings.size() - 2), kMcp);
    // Each content must equal what the step writes once its arguments are filled in. Here "mojmaps
    // {MINECRAFT_VERSION} {SIDE}" becomes "mojmaps 1.20.1 client" for game 1.20.1.
    const auto mojmaps_sha = output("DOWNLOAD_MOJMAPS", "MOJMAPS", mojmaps, "mojmaps " + mc + " client");
    // The split step copies the game jar to this path unchanged, so the expected content is the
    // client jar itself.
    const auto slim_sha = output("SPLIT", "MC_SLIM", slim, client_jar);
    const auto extra_sha = output("SPLIT", "MC_EXTRA", extra, "extra " + mc);
    const auto srg_sha = output("RENAME", "MC_SRG", srg, "renamed " + mc);
    // The patch step only copies the patch file, so the patched client is expected to be equal to
    // the patch data.
    const auto patched_sha = output("PATCH", "PATCHED", patched, in.binpatch);

    auto sided = [](const std::string& client, const std::string& server) { return ojson{{"client", client}, {"server", server}}; };
    // Forty digits is the length of a SHA-1 in hex. The value fills the server column, since
    // expected outputs are worked out for the client only.
    const std::string zeros(40, '0');
    // Each key has a client and a server value, in one of three forms: brackets name a library
    // file by coordinate, single quotes hold literal text, and a leading slash names an entry in
    // the installer archive. The processors refer to the keys in braces.
    ojson data{
        {"MAPPINGS", sided(mappings, mappings)},
        {"MOJMAPS", sided("[" + mojmaps + "]", "[net.minecraft:server:" + mcp + ":mappings@txt]")},
        {"BINPATCH", sided("/data/client.lzma", "/data/server.lzma")},
        {"MC_UNPACKED", sided("[net.minecraft:client:" + mcp + ":unpacked]", "[net.minecraft:server:" + mcp + ":unpacked]")},
        {"MC_SLIM", sided("[" + slim + "]", "[net.minecraft:server:" + mcp + ":slim]")},
        {"MC_SLIM_SHA", sided("'" + slim_sha + "'", "'" + zeros + "'")},
        {"MC_EXTRA", sided("[" + extra + "]", "[net.minecraft:server:" + mcp + ":extra]")},
        {"MC_EXTRA_SHA", sided("'" + upper(extra_sha) + "'", "'" + zeros + "'")},
        {"MC_SRG", sided("[" + srg + "]", "[net.minecraft:server:" + mcp + ":srg]")},
        {"PATCHED", sided("[" + patched + "]", "[" + in.group + ":" + in.artifact + ":" + options_.version + ":server]")},
        {"PATCHED_SHA", sided("'" + patched_sha + "'", "'" + zeros + "'")},
        {"MCP_VERSION", sided(std::string("'") + kMcp + "'", std::string("'") + kMcp + "'")},
    };
    const ojson tools_classpath = ojson::array({srgutils, jopt});
    ojson rename_args = ojson::array({"--task", "RENAME"});
    // With this option the step gets no --write and leaves its file unmade, while its declared
    // output stays in the processor entry. That gives an install whose processor ends without the
    // promised file.
    if (!options_.output_left_unwritten)
      for (const std::string& a : {std::string("--write"), "[" + srg + "]", std::string("renamed {MINECRAFT_VERSION}")}) rename_args.push_back(a);
    for (const auto& a : {std::string("--log"), log}) rename_args.push_back(a);
    // The first step is for the server only and would leave server-only.txt in the root if a
    // client install ran it. A step without "sides" applies to both. The MCP_DATA step passes the
    // built-in placeholders, and also {NO_SUCH_KEY}, which the data section does not define.
    // Expected digests appear in three forms: in quotes for MAPPINGS and MC_SRG, bare for MOJMAPS,
    // and through a data key for the split and patch steps.
    ojson processors = ojson::array({
        ojson{{"sides", ojson::array({"server"})},
              {"jar", installertools},
              {"classpath", tools_classpath},
              {"args", ojson::array({"--task", "EXTRACT_FILES", "--write", "{ROOT}/server-only.txt", "server", "--log", log})}},
        ojson{{"jar", installertools},
              {"classpath", tools_classpath},
              {"args", ojson::array({"--task", "MCP_DATA", "--input", "[" + mcp_config + "]", "--write", "{MAPPINGS}", "{MCP_VERSION}", "--log", log,
                        "--side", "{SIDE}", "--root", "{ROOT}", "--library-dir", "{LIBRARY_DIR}", "--installer", "{INSTALLER}",
                        "--json", "{MINECRAFT_JSON}", "--jar", "{MINECRAFT_JAR}", "--version", "{MINECRAFT_VERSION}", "--unknown",
                        "{NO_SUCH_KEY}"})},
              {"outputs", ojson{{"{MAPPINGS}", "'" + mappings_sha + "'"}}}},
        ojson{{"jar", installertools},
              {"classpath", tools_classpath},
              {"args", ojson::array({"--task", "DOWNLOAD_MOJMAPS", "--version", "{MINECRAFT_VERSION}", "--side", "{SIDE}", "--write", "{MOJMAPS}",
                        "mojmaps {MINECRAFT_VERSION} {SIDE}", "--log", log})},
              {"outputs", ojson{{"{MOJMAPS}", mojmaps_sha}}}},
        ojson{{"sides", ojson::array({"client"})},
              {"jar", jarsplitter},
              {"classpath", ojson::array({jopt})},
              {"args", ojson::array({"--task", "SPLIT", "--copy", "{MINECRAFT_JAR}", "{MC_SLIM}", "--write", "{MC_EXTRA}", "extra {MINECRAFT_VERSION}",
                        "--log", log})},
              {"outputs", ojson{{"{MC_SLIM}", "{MC_SLIM_SHA}"}, {"{MC_EXTRA}", "{MC_EXTRA_SHA}"}}}},
        ojson{{"jar", renamer}, {"classpath", ojson::array()}, {"args", rename_args}, {"outputs", ojson{{"{MC_SRG}", "'" + srg_sha + "'"}}}},
        ojson{{"sides", ojson::array({"client", "server"})},
              {"jar", binarypatcher},
              {"classpath", ojson::array({lzma, jopt})},
              {"args", ojson::array({"--task", "PATCH", "--copy", "{BINPATCH}", "{PATCHED}", "--log", log})},
              {"outputs", ojson{{"{PATCHED}", "{PATCHED_SHA}"}}}},
    });
    // Six steps are listed and one is server-only, which leaves five. Keep this number in line
    // with the list above.
    in.client_processors = 5;

    // The json and logo members name archive entries with a leading slash, while the entries
    // themselves are packed without one. The version member repeats the id of version.json.
    ojson profile{{"_comment_", comment()},
                  {"spec", 1},
                  {"profile", neo ? "NeoForge" : "forge"},
                  {"version", in.version_id},
                  {"path", nullptr},
                  {"minecraft", mc},
                  {"serverJarPath", "{LIBRARY_DIR}/net/minecraft/server/{MINECRAFT_VERSION}/server-{MINECRAFT_VERSION}.jar"},
                  {"data", data},
                  {"processors", processors},
                  {"libraries", profile_libraries},
                  {"icon", "data:image/png;base64,ELIDED"},
                  {"json", "/version.json"},
                  {"logo", "/big_logo.png"},
                  {"mirrorList", base_ + "/mirrors-2.0.json"},
                  {"welcome", neo ? "Welcome to the simple NeoForge installer." : "Welcome to the simple Forge installer."}};
    in.profile = profile.dump(4);
    entries_.push_back({"install_profile.json", in.profile});
    entries_.push_back({"version.json", in.version_json});
    // Must be the same bytes that the PATCHED digest was taken from, because the patch step copies
    // this entry.
    entries_.push_back({"data/client.lzma", in.binpatch});
    entries_.push_back({"data/server.lzma", "server patches\n"});
    entries_.push_back({"data/run.sh", "#!/usr/bin/env sh\n"});
  }

  // Writes the format whose install is only a matter of placing files. Data, processors and the
  // profile's own libraries are empty, so everything to fetch is in version.json, and no expected
  // outputs are recorded.
  void no_processors() {
    auto& in = inst_;
    const std::string& mc = options_.mc_version;
    in.version_id = !options_.version_id.empty() ? options_.version_id : mc + "-forge-" + build_;
    in.main_class = kLaunchWrapperMain;
    using Source = ForgeLibrary::Source;
    const std::string forge = "net.minecraftforge:forge:" + options_.version;
    ojson libraries = ojson::array();
    // As in the real 1.12.2 installers: the loader's own jar only inside the installer, with an empty URL.
    libraries.push_back(artifact_entry(add(forge, library_jar(forge, 0), Source::Installer, false), ""));
    // This library holds the main class, so it gets the entry jar; it is placed on the mirror, not
    // in the loader's repository.
    libraries.push_back(artifact_entry(add("net.minecraft:launchwrapper:1.12", loader_entry_jar(kLaunchWrapperMain), Source::Mojang, false)));
    for (const std::string c : {"org.ow2.asm:asm-debug-all:5.2", "com.typesafe.akka:akka-actor_2.11:2.3.3"})
      libraries.push_back(artifact_entry(add(c, library_jar(c, size_of(c)), Source::Repository, false)));
    libraries.push_back(artifact_entry(add("lzma:lzma:0.0.1", library_jar("lzma:lzma:0.0.1", 0), Source::Mojang, false)));
    add_extra_libraries(libraries);
    ojson version = version_document(in.version_id, in.main_class, mc);
    // This format gives the game arguments as one string instead of lists, so the usual game
    // arguments are written out here along with the tweak class.
    version["minecraftArguments"] =
        "--username ${auth_player_name} --version ${version_name} --gameDir ${game_directory} --assetsDir ${assets_root} "
        "--assetIndex ${assets_index_name} --uuid ${auth_uuid} --accessToken ${auth_access_token} --userType ${user_type} "
        "--tweakClass net.minecraftforge.fml.common.launcher.FMLTweaker --versionType Forge";
    version["libraries"] = libraries;
    in.version_json = version.dump(2);
    ojson profile{{"_comment_", comment()},
                  {"spec", 0},
                  {"profile", "forge"},
                  {"version", in.version_id},
                  {"icon", "data:image/png;base64,ELIDED"},
                  {"json", "/version.json"},
                  {"path", forge},
                  {"logo", "/big_logo.png"},
                  {"minecraft", mc},
                  {"welcome", "Welcome to the simple Forge installer."},
                  {"data", ojson::object()},
                  {"processors", ojson::array()},
                  {"libraries", ojson::array()}};
    in.profile = profile.dump(4);
    entries_.push_back({"install_profile.json", in.profile});
    entries_.push_back({"version.json", in.version_json});
  }

  // Writes the oldest format: no version.json in the archive, the version document nested in
  // install_profile.json instead, and the loader's jar at the archive's root instead of under
  // maven/. Libraries are listed by name with an optional base URL and have no path or size.
  void legacy() {
    auto& in = inst_;
    const std::string& mc = options_.mc_version;
    // The whole version follows "-forge", not just the build: game 1.20.1 with version "1.20.1-7"
    // gives "1.20.1-forge1.20.1-7".
    in.version_id = !options_.version_id.empty() ? options_.version_id : mc + "-forge" + options_.version;
    in.main_class = kLaunchWrapperMain;
    using Source = ForgeLibrary::Source;
    // The old file server's bases: forgeFiles with "/maven", plain and secure.
    const std::string host = base_.substr(base_.find("://") + 3);
    // The libraries are stored without the /maven segment, so a request to one of these bases as
    // written finds nothing. An install has to translate them to the repository's base first.
    const std::string old_plain = "http://" + host + "/maven/";
    const std::string old_secure = "https://" + host + "/maven/";
    const std::string forge = "net.minecraftforge:forge:" + options_.version;
    const std::string file_path = "forge-" + options_.version + "-universal.jar";

    auto named = [](const ForgeLibrary& lib) { return ojson{{"name", lib.coordinate}}; };
    ojson libraries = ojson::array();
    {
      // Placed from the installer by the loader step; the repository does not serve it.
      ForgeLibrary lib{forge, relative_of(forge), "", library_jar(forge, 0), Source::Installer, false};
      // Recorded by hand because add() would pack the jar under maven/, while this format names it
      // through filePath at the root.
      in.libraries.push_back(lib);
      entries_.push_back({file_path, lib.bytes});
      auto entry = named(lib);
      entry["url"] = old_plain;
      libraries.push_back(entry);
    }
    // These entries have no url member; in this format that stands for the game's own library
    // host, here the mirror.
    for (const std::string c : {"net.minecraft:launchwrapper:1.12", "org.ow2.asm:asm-all:5.0.3"}) {
      auto bytes = c.find("launchwrapper") != std::string::npos ? loader_entry_jar(kLaunchWrapperMain) : library_jar(c, 0);
      auto entry = named(add(c, bytes, Source::Mojang, false));
      entry["serverreq"] = true;
      libraries.push_back(entry);
    }
    // The same repository under three spellings: the old base in plain and secure form, and the
    // present one. Each needs its own handling before a download works.
    const std::pair<std::string, std::string> repository_libraries[] = {
        {"com.typesafe:config:1.2.1", old_plain},
        {"org.scala-lang:scala-library:2.11.1", old_secure},
        {"com.typesafe.akka:akka-actor_2.11:2.3.3", in.repository + "/"},
    };
    for (const auto& [c, url] : repository_libraries) {
      auto& lib = add(c, library_jar(c, size_of(c)), Source::Repository, false);
      auto entry = named(lib);
      entry["url"] = url;
      // A list, since this format allows several accepted digests for one library. The filler
      // libraries below have none, so they cover entries without a checksum.
      entry["checksums"] = ojson::array({core::sha1_hex(lib.bytes)});
      entry["serverreq"] = true;
      entry["clientreq"] = true;
      libraries.push_back(entry);
    }
    // Uses the same coordinates as add_extra_libraries() but the older entry shape, which is why
    // that method cannot be called here.
    for (size_t i = 0; i < options_.extra_libraries; ++i) {
      std::string c = "org.quarrytide.filler:library" + std::to_string(i) + ":1." + std::to_string(i);
      auto entry = named(add(c, library_jar(c, size_of(c)), Source::Repository, false));
      entry["url"] = old_plain;
      libraries.push_back(entry);
    }
    // The time offsets are written without a colon, "-0400", unlike the "+00:00" of the newer
    // formats, so a date parser meets both forms.
    ojson version_info{{"id", in.version_id},
                       {"time", "2016-03-15T01:02:03-0400"},
                       {"releaseTime", "1960-01-01T00:00:00-0700"},
                       {"type", "release"},
                       {"minecraftArguments",
                        "--username ${auth_player_name} --version ${version_name} --gameDir ${game_directory} --assetsDir ${assets_root} "
                        "--assetIndex ${assets_index_name} --uuid ${auth_uuid} --accessToken ${auth_access_token} --userProperties "
                        "${user_properties} --userType ${user_type} --tweakClass net.minecraftforge.fml.common.launcher.FMLTweaker"},
                       {"mainClass", in.main_class},
                       {"minimumLauncherVersion", 14},
                       {"assets", mc},
                       {"inheritsFrom", mc},
                       {"jar", mc},
                       {"libraries", libraries}};
    in.version_json = version_info.dump(2);
    // The version document is embedded from the same value that version_json was written from, so
    // the two cannot differ in content.
    ojson profile{{"install",
                   {{"profileName", "Forge"},
                    {"target", in.version_id},
                    {"path", forge},
                    {"version", "Forge " + build_},
                    {"filePath", file_path},
                    {"welcome", "Welcome to the simple Forge installer."},
                    {"minecraft", mc},
                    {"mirrorList", base_ + "/mirror-brand.list"},
                    {"logo", "/big_logo.png"}}},
                  {"versionInfo", version_info}};
    in.profile = profile.dump(2) + "\n";
    entries_.push_back({"install_profile.json", in.profile});
  }

  const ForgeInstallerOptions& options_;
  std::string base_;
  const LoopbackMirror& mirror_;
  std::filesystem::path folder_;
  std::string prefix_;
  std::string build_;
  ForgeInstaller inst_;
  // The order here is the order in the archive; entries for installer-only libraries are added as
  // the libraries are.
  std::vector<ArchiveItem> entries_;
};

}  // namespace

// Copies a recorded version document under another id, so a test can have a game version without a
// recording of its own. Only the id changes; downloads and libraries remain those of the fixture.
// The file name follows the id.
std::filesystem::path renamed_version_document(const std::filesystem::path& folder, const std::string& fixture_id,
                                               const std::string& id) {
  auto doc = ojson::parse(read_file(fixtures_dir() / "mojang/versions" / (fixture_id + ".json")));
  doc["id"] = id;
  auto path = folder / (id + ".json");
  write_file(path, doc.dump(2));
  return path;
}

// Searches by data key, such as "MC_SLIM". Only the modern format records outputs, so for the
// other two this throws whatever the key. The reference lives as long as the installer.
const ForgeOutput& ForgeInstaller::output(std::string_view key) const {
  for (const auto& o : outputs)
    if (o.key == key) return o;
  throw std::out_of_range("no output " + std::string(key));
}

// The whole coordinate must match, including a classifier or extension such as ":universal" or
// "@zip".
const ForgeLibrary& ForgeInstaller::library(std::string_view coordinate) const {
  for (const auto& l : libraries)
    if (l.coordinate == coordinate) return l;
  throw std::out_of_range("no library " + std::string(coordinate));
}

// Everything is built and stored before serve() is called at the end. The base URL is needed
// earlier, because it is written into the profiles. The random folder name keeps test processes
// that run at the same time apart.
ForgeWorld::ForgeWorld(const ForgeWorldOptions& options, const LoopbackMirror& mirror) : base_(server_.base()) {
  folder_ = std::filesystem::temp_directory_path() / ("qt-forge-world-" + core::random::hex(6));
  std::filesystem::create_directories(folder_ / "runs");

  std::vector<std::string> forge_versions = options.forge_listed, neoforge_versions = options.neoforge_listed,
                           neoforge_forge_versions = options.neoforge_forge_listed;
  // The recorded promotions are the starting point; the Forge installers below add to them or
  // replace entries for their game version.
  auto promotions = ojson::parse(read_file(fixtures_dir() / "forge/promotions_slim.json"));
  for (const auto& s : options.installers) {
    auto built = InstallerBuilder(s, base_, mirror, folder_).build();
    add_file(built.url_path, built.bytes);
    for (const auto& lib : built.libraries) {
      if (lib.source == ForgeLibrary::Source::Repository) add_file(lib.url_path, lib.bytes);
      // The leading slash must go: joining a path with an absolute one would discard the mirror's
      // folder. "/libraries/a" becomes "libraries/a" below it.
      if (lib.source == ForgeLibrary::Source::Mojang) write_file(mirror.content().folder / lib.url_path.substr(1), lib.bytes);
    }
    // Decided by artifact before loader, because NeoForge for 1.20.1 has a version listing of its
    // own under the name "forge".
    if (built.artifact == "neoforge")
      neoforge_versions.push_back(s.version);
    else if (s.loader == state::Loader::NeoForge)
      neoforge_forge_versions.push_back(s.version);
    else {
      forge_versions.push_back(s.version);
      // A Forge version has to begin with the game version and a dash: for "1.20.1-7" seven
      // characters are skipped and "7" is left. With several installers for one game version, the
      // last one becomes its latest.
      const std::string build = s.version.substr(s.mc_version.size() + 1);
      promotions["promos"][s.mc_version + "-latest"] = build;
      if (s.recommended) promotions["promos"][s.mc_version + "-recommended"] = build;
    }
    // The move comes after the last use of the installer's paths, bytes and libraries in this
    // round.
    installers_.push_back(std::move(built));
  }
  // The listings are written after the loop, when they are complete, and also for a loader without
  // installers, so that its metadata request is still answered.
  add_file("/net/minecraftforge/forge/maven-metadata.xml", metadata_xml("net.minecraftforge", "forge", forge_versions));
  add_file("/net/minecraftforge/forge/promotions_slim.json", promotions.dump(4));
  add_file("/releases/net/neoforged/neoforge/maven-metadata.xml", metadata_xml("net.neoforged", "neoforge", neoforge_versions));
  add_file("/releases/net/neoforged/forge/maven-metadata.xml", metadata_xml("net.neoforged", "forge", neoforge_forge_versions));
  serve();
}

// The server stops first so no handler still uses the members. The error code overload keeps a
// failed removal from throwing out of the destructor. Libraries written into the mirror's folder
// are left there.
ForgeWorld::~ForgeWorld() {
  server_.stop();
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

// Stores the two checksum files beside the content, each holding the bare hex digest without a
// newline or file name. It takes no lock and replaces an existing path, as when two installers
// share a library.
void ForgeWorld::add_file(const std::string& url_path, const std::string& bytes) {
  files_[url_path] = bytes;
  files_[url_path + ".sha1"] = core::sha1_hex(bytes);
  files_[url_path + ".sha256"] = core::hash::sha256_hex(bytes);
}

void ForgeWorld::serve() {
  // A worker in this library stays with its connection while it is kept alive, so the pool limits
  // how many clients can be connected at once. A small pool would make parallel downloads wait for
  // each other.
  server_.http().new_task_queue = [] { return new httplib::ThreadPool(64); };
  // Idle connections give their worker back after a second, which also keeps stopping the server
  // short.
  server_.http().set_keep_alive_timeout(1);
  server_.http().set_tcp_nodelay(true);
  server_.http().Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    std::optional<Fault> fault;
    int wait_ms = 0;
    {
      // The lock covers only the bookkeeping. The fault is copied out, so the slow part below runs
      // without the lock.
      std::lock_guard lock(m_);
      requests_.push_back(req.path);
      // A positive count is used up by one per request: with 2, two requests fail and the third is
      // answered normally. A negative count never runs out, and 0 means it is spent.
      if (auto it = faults_.find(req.path); it != faults_.end() && it->second.times != 0) {
        fault = it->second;
        if (it->second.times > 0) --it->second.times;
      }
      wait_ms = request_delay_ms_;
      // A connection is recognised by the client's address and port. With 10 ms per request and 50
      // ms per connection, its first request waits 60 ms and later ones 10 ms.
      if (connections_.insert({req.remote_addr, req.remote_port}).second) wait_ms += connection_delay_ms_;
    }
    // Sleeping without the lock lets parallel requests wait side by side, as real latency would,
    // instead of one after another.
    if (wait_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
    // Checked before the file lookup, so a status can also be forced on a path where nothing is
    // stored.
    if (fault && fault->status) {
      res.status = fault->status;
      res.set_content("fault", "text/plain");
      return;
    }
    auto it = files_.find(req.path);
    if (it == files_.end()) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    // A copy, so that the damage below affects this reply only and the stored file stays intact
    // for a retry.
    std::string body = it->second;
    // Flips bits in every byte but keeps the length, so only a digest check can notice. The
    // checksum file has its own path and is still answered correctly.
    if (fault && fault->corrupt)
      for (auto& c : body) c = static_cast<char>(c ^ 0x5A);
    if (fault && fault->truncate) {
      // The provider is called after this handler has returned, so it shares ownership of the body
      // instead of referring to a local variable.
      auto shared = std::make_shared<std::string>(std::move(body));
      res.set_content_provider(shared->size(), "application/octet-stream",
                               [shared](size_t offset, size_t length, httplib::DataSink& sink) {
                                 // The full length is announced but only half is sent: for 1000
                                 // bytes the client gets 500, and the next call, at offset 500,
                                 // ends the connection.
                                 const size_t stop = shared->size() / 2;
                                 if (offset >= stop) return false;  // closes the connection early
                                 sink.write(shared->data() + offset, std::min(length, stop - offset));
                                 return true;
                               });
      return;
    }
    res.set_content(body, "application/octet-stream");
  });
  // Started only after the handler and the connection settings are in place, so the first request
  // already meets them.
  server_.start();
  widen_backlog(server_.port());
}

// Both Forge names lead to one base because the listings and the installers share this server's
// root.
std::map<std::string, std::string> ForgeWorld::endpoints() const {
  return {{"forgeFiles", base_}, {"forgeMaven", base_}, {"neoforgeMaven", base_ + "/releases"}};
}

// Begins with the mirror's endpoints and lays this server's over them, so one file covers the game
// and both loaders. A name present in both takes this server's value.
void ForgeWorld::write_endpoints_file(const LoopbackMirror& mirror, const std::filesystem::path& file) const {
  nlohmann::json j = mirror.content().endpoints();
  for (const auto& [name, url] : endpoints()) j[name] = url;
  write_file(file, j.dump(2));
}

// Both loader and version must match, as the two loaders may use the same version text. The
// reference is into this object and ends with it.
const ForgeInstaller& ForgeWorld::installer(state::Loader loader, std::string_view version) const {
  for (const auto& i : installers_)
    if (i.options.loader == loader && i.options.version == version) return i;
  throw std::out_of_range("no installer " + std::string(version));
}

// A log that was never written cannot be opened, the loop ends at once and the result is empty.
// That is the normal case for installers without processors.
std::vector<std::string> ForgeWorld::processor_runs(const ForgeInstaller& installer) const {
  std::vector<std::string> out;
  std::ifstream in(installer.run_log);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Removes the files but not their folder, so later runs can log to the same paths. Errors are
// ignored, as a missing log is no problem.
void ForgeWorld::clear_processor_runs() {
  for (const auto& i : installers_) {
    std::error_code ec;
    std::filesystem::remove(i.run_log, ec);
  }
}

// The path must match a request exactly, so a jar and its checksum file are faulted separately.
// Setting it again replaces the earlier fault together with its remaining count.
void ForgeWorld::set_fault(const std::string& url_path, Fault fault) {
  std::lock_guard lock(m_);
  faults_[url_path] = fault;
}

void ForgeWorld::clear_faults() {
  std::lock_guard lock(m_);
  faults_.clear();
}

// Returns a copy made under the lock, because handler threads may still be adding requests.
std::vector<std::string> ForgeWorld::requests() const {
  std::lock_guard lock(m_);
  return requests_;
}

// Counts exact paths, so requests for a file's ".sha1" are not included; requests_starting_with()
// would include them.
size_t ForgeWorld::request_count(std::string_view path) const {
  std::lock_guard lock(m_);
  return static_cast<size_t>(std::count(requests_.begin(), requests_.end(), path));
}

size_t ForgeWorld::requests_starting_with(std::string_view prefix) const {
  std::lock_guard lock(m_);
  return static_cast<size_t>(std::count_if(requests_.begin(), requests_.end(), [&](const std::string& r) { return r.starts_with(prefix); }));
}

void ForgeWorld::clear_requests() {
  std::lock_guard lock(m_);
  requests_.clear();
}

// Known connections are forgotten, so one that is still open pays the connection delay once more
// with its next request.
void ForgeWorld::set_latency(int per_request_ms, int per_connection_ms) {
  std::lock_guard lock(m_);
  request_delay_ms_ = per_request_ms;
  connection_delay_ms_ = per_connection_ms;
  connections_.clear();
}

}  // namespace qt::test

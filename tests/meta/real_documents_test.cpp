// Real version documents (the vendor's, Fabric, Quilt, Forge): read alike from
// text, bytes and a parsed value, written back in the fixed layout, and
// resolved to their library files for Windows and for Linux.
#include <gtest/gtest.h>

#include <set>

#include "meta/read_three_ways.hpp"
#include "meta/rules.hpp"
#include "meta/version.hpp"
#include "support/temp_home.hpp"

namespace qt::meta {
namespace {

// Stands in front of each expected library path, and rel() takes it off again.
const std::filesystem::path kData{"/data"};

// Reads one fixture through all three readers and returns the text result once the others agree
// with it. If a reader fails, the test is marked as failed and an empty record comes back, so the
// comparisons below do not dereference a missing result.
VersionJson read_fixture(const std::string& rel) {
  auto text = test::read_file(test::fixtures_dir() / rel);
  auto three = test::read_three_ways<VersionJson>(text);
  EXPECT_TRUE(three.text) << rel << ": " << three.text.error().display();
  EXPECT_TRUE(three.bytes && three.value && *three.value) << rel;
  if (!three.text || !three.bytes || !three.value || !*three.value) return {};
  EXPECT_EQ(*three.text, *three.bytes) << rel;
  // The value result is an optional around an expected, so one star reaches the expected and the
  // second the record.
  EXPECT_EQ(*three.text, **three.value) << rel;
  return *three.text;
}

// Works on the path text alone and does not touch the disk. The generic form uses forward slashes,
// so one expected string serves on Windows and Linux.
std::string rel(const ResolvedLibrary& r) { return r.path.lexically_relative(kData / "meta" / "libraries").generic_string(); }

struct Expect {
  size_t count;
  size_t natives;
  const char* first;
  const char* first_url;   // nullptr: no URL
  const char* first_native;  // nullptr: none
};

void check_resolved(const std::string& what, const std::vector<Library>& libs, const platform::HostPlatform& host,
                    const Expect& e) {
  // This helper runs for many documents and hosts, so a failure has to name the pair it belongs
  // to.
  SCOPED_TRACE(what + " on " + std::string(host.os_name));
  auto r = resolve_libraries(kData, libs, true, state::Endpoints{}, host);
  // Must stop here on a wrong count, because r[0] is read next. It leaves only this helper, and
  // the calling test goes on.
  ASSERT_EQ(r.size(), e.count);
  EXPECT_EQ(rel(r[0]), e.first);
  if (e.first_url)
    EXPECT_EQ(r[0].url, e.first_url);
  else
    EXPECT_FALSE(r[0].url);
  size_t natives = 0;
  std::string first_native;
  std::set<std::filesystem::path> targets;
  for (const auto& x : r) {
    // insert() reports false in `second` when the path is already in the set, which would mean
    // that two entries write the same file.
    EXPECT_TRUE(targets.insert(x.path).second) << "two entries for " << x.path;
    if (x.is_natives) {
      ++natives;
      if (first_native.empty()) first_native = rel(x);
      // Natives are the host's own.
      EXPECT_NE(rel(x).find(std::string("natives-") + std::string(host.os_name)), std::string::npos) << rel(x);
    }
  }
  EXPECT_EQ(natives, e.natives);
  // Without an expected name only the number of natives is checked, as for the snapshot with its
  // 31 on Windows and 11 on Linux.
  if (e.first_native) {
    EXPECT_EQ(first_native, e.first_native);
  }
}

// Writes, reads back and checks the members stand in the writer's order.
void check_round_trip(const VersionJson& v) {
  auto text = v.to_text();
  EXPECT_NE(text.back(), '\n');
  auto back = VersionJson::deserialize_str(text);
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, v);
  // Writing the record that was read back must give the same bytes, so a file does not change when
  // it is loaded and saved again.
  EXPECT_EQ(back->to_text(), text);
  static const std::vector<std::string> order{"id",        "inheritsFrom", "type",      "mainClass",   "minecraftArguments",
                                              "arguments", "libraries",    "assetIndex", "assets",     "downloads",
                                              "javaVersion", "logging"};
  auto node = core::json::parse(text);
  ASSERT_TRUE(node);
  // `pos` is the place after the last member found, and each search starts there. Members may be
  // absent, but one that is repeated, unknown or too early is not found. After "id" and "type"
  // `pos` is 3, so an "inheritsFrom" at index 1 would now fail.
  size_t pos = 0;
  for (const auto& m : node->members()) {
    auto it = std::find(order.begin() + static_cast<long>(pos), order.end(), m.key);
    ASSERT_NE(it, order.end()) << "key out of order: " << m.key;
    pos = static_cast<size_t>(it - order.begin()) + 1;
  }
}

TEST(RealDocuments, VendorVersions) {
  auto v112 = read_fixture("mojang/versions/1.12.2.json");
  EXPECT_EQ(v112.id, "1.12.2");
  // The older format has its arguments in one string, the newer one in a structured `arguments`
  // member. This document must fill only the first.
  EXPECT_TRUE(v112.minecraftArguments && !v112.arguments);
  EXPECT_EQ(v112.libraries.size(), 39u);
  EXPECT_EQ(v112.javaVersion->majorVersion, 8u);
  check_round_trip(v112);
  // 1.12.2 lists text2speech twice (plain, then with natives): one download of its jar.
  check_resolved("1.12.2", v112.libraries, platform::kWindowsX64,
                 {35, 3, "com/mojang/patchy/1.3.9/patchy-1.3.9.jar",
                  "https://libraries.minecraft.net/com/mojang/patchy/1.3.9/patchy-1.3.9.jar",
                  "org/lwjgl/lwjgl/lwjgl-platform/2.9.4-nightly-20150209/lwjgl-platform-2.9.4-nightly-20150209-natives-windows.jar"});
  // The counts equal those for Windows, and only the name of the native file changes with the
  // host.
  check_resolved("1.12.2", v112.libraries, platform::kLinuxX64,
                 {35, 3, "com/mojang/patchy/1.3.9/patchy-1.3.9.jar",
                  "https://libraries.minecraft.net/com/mojang/patchy/1.3.9/patchy-1.3.9.jar",
                  "org/lwjgl/lwjgl/lwjgl-platform/2.9.4-nightly-20150209/lwjgl-platform-2.9.4-nightly-20150209-natives-linux.jar"});

  auto v121 = read_fixture("mojang/versions/1.21.11.json");
  EXPECT_EQ(v121.libraries.size(), 107u);
  ASSERT_TRUE(v121.arguments);
  EXPECT_EQ(v121.arguments->game[0].plain(), "--username");
  check_round_trip(v121);
  check_resolved("1.21.11", v121.libraries, platform::kWindowsX64,
                 {75, 25, "at/yawk/lz4/lz4-java/1.8.1/lz4-java-1.8.1.jar",
                  "https://libraries.minecraft.net/at/yawk/lz4/lz4-java/1.8.1/lz4-java-1.8.1.jar",
                  "com/mojang/jtracy/1.0.37/jtracy-1.0.37-natives-windows.jar"});
  // The hosts differ in more than natives: without them Windows keeps 75 - 25 = 50 entries and
  // Linux 61 - 9 = 52.
  check_resolved("1.21.11", v121.libraries, platform::kLinuxX64,
                 {61, 9, "at/yawk/lz4/lz4-java/1.8.1/lz4-java-1.8.1.jar",
                  "https://libraries.minecraft.net/at/yawk/lz4/lz4-java/1.8.1/lz4-java-1.8.1.jar",
                  "com/mojang/jtracy/1.0.37/jtracy-1.0.37-natives-linux.jar"});

  auto snap = read_fixture("mojang/versions/26.3-snapshot-9.json");
  EXPECT_EQ(snap.libraries.size(), 124u);
  check_round_trip(snap);
  check_resolved("26.3-snapshot-9", snap.libraries, platform::kWindowsX64,
                 {84, 31, "at/yawk/lz4/lz4-java/1.10.1/lz4-java-1.10.1.jar",
                  "https://libraries.minecraft.net/at/yawk/lz4/lz4-java/1.10.1/lz4-java-1.10.1.jar", nullptr});
  check_resolved("26.3-snapshot-9", snap.libraries, platform::kLinuxX64,
                 {66, 11, "at/yawk/lz4/lz4-java/1.10.1/lz4-java-1.10.1.jar",
                  "https://libraries.minecraft.net/at/yawk/lz4/lz4-java/1.10.1/lz4-java-1.10.1.jar", nullptr});
}

// The file path keeps the "+" of the version as it is, while the URL has it encoded as "%2B". The
// same expectation serves both hosts, as these profiles resolve to no natives.
TEST(RealDocuments, LoaderProfiles) {
  auto fabric = read_fixture("fabric/profile_fabric-loader-0.14.6-1.19.json");
  EXPECT_EQ(fabric.inheritsFrom, "1.19");
  EXPECT_EQ(fabric.mainClass, "net.fabricmc.loader.impl.launch.knot.KnotClient");
  check_round_trip(fabric);
  for (const auto* host : {&platform::kWindowsX64, &platform::kLinuxX64})
    check_resolved("fabric", fabric.libraries, *host,
                   {11, 0, "net/fabricmc/tiny-mappings-parser/0.3.0+build.17/tiny-mappings-parser-0.3.0+build.17.jar",
                    "https://maven.fabricmc.net/net/fabricmc/tiny-mappings-parser/0.3.0%2Bbuild.17/tiny-mappings-parser-0.3.0%2Bbuild.17.jar",
                    nullptr});

  auto quilt = read_fixture("quilt/profile_quilt-loader-0.17.0-beta.2-1.18.2.json");
  EXPECT_EQ(quilt.inheritsFrom, "1.18.2");
  check_round_trip(quilt);
  for (const auto* host : {&platform::kWindowsX64, &platform::kLinuxX64})
    check_resolved("quilt", quilt.libraries, *host,
                   {12, 0, "net/fabricmc/tiny-mappings-parser/0.3.0+build.17/tiny-mappings-parser-0.3.0+build.17.jar",
                    "https://maven.fabricmc.net/net/fabricmc/tiny-mappings-parser/0.3.0%2Bbuild.17/tiny-mappings-parser-0.3.0%2Bbuild.17.jar",
                    nullptr});
}

TEST(RealDocuments, ForgeInstallerDocuments) {
  auto f120 = read_fixture("forge/installer_version_forge-1.20.2-48.1.0.json");
  EXPECT_EQ(f120.id, "1.20.2-forge-48.1.0");
  ASSERT_TRUE(f120.logging);
  // The `logging` member is present but has no `client`. The round trip below checks that this
  // state survives and does not turn into a missing member.
  EXPECT_FALSE(f120.logging->client);
  check_round_trip(f120);
  for (const auto* host : {&platform::kWindowsX64, &platform::kLinuxX64})
    check_resolved("forge 1.20.2", f120.libraries, *host,
                   {31, 0, "net/minecraftforge/unsafe/0.9.2/unsafe-0.9.2.jar",
                    "https://maven.minecraftforge.net/net/minecraftforge/unsafe/0.9.2/unsafe-0.9.2.jar", nullptr});

  auto f112 = read_fixture("forge/installer_version_forge-1.12.2-14.23.5.2860.json");
  check_round_trip(f112);
  // The Forge jar itself comes from the installer, not from a URL.
  for (const auto* host : {&platform::kWindowsX64, &platform::kLinuxX64})
    check_resolved("forge 1.12.2", f112.libraries, *host,
                   {22, 0, "net/minecraftforge/forge/1.12.2-14.23.5.2860/forge-1.12.2-14.23.5.2860.jar", nullptr, nullptr});

  // An old install profile carries its version document as a parsed value.
  auto legacy = nlohmann::json::parse(test::read_file(test::fixtures_dir() / "forge/install_profile_legacy_1.7.10-10.13.4.1614.json"));
  // Only the value reader fits here, since the version document is a member of a larger one that
  // is already parsed. Dumping that member and reading the text must give the same record.
  auto info = VersionJson::deserialize_value(legacy["versionInfo"]);
  ASSERT_TRUE(info) << info.error().display();
  EXPECT_EQ(info->id, "1.7.10-Forge10.13.4.1614-1.7.10");
  EXPECT_EQ(info->inheritsFrom, "1.7.10");
  EXPECT_EQ(*VersionJson::deserialize_str(core::json::dump(legacy["versionInfo"])), *info);
  check_round_trip(*info);
  check_resolved("legacy forge", info->libraries, platform::kWindowsX64,
                 {18, 0, "net/minecraftforge/forge/1.7.10-10.13.4.1614-1.7.10/forge-1.7.10-10.13.4.1614-1.7.10.jar",
                  "https://maven.minecraftforge.net/net/minecraftforge/forge/1.7.10-10.13.4.1614-1.7.10/forge-1.7.10-10.13.4.1614-1.7.10.jar",
                  nullptr});

  // A modern install profile's libraries, read from the parsed value.
  auto modern = nlohmann::json::parse(test::read_file(test::fixtures_dir() / "forge/install_profile_modern_forge-1.20.1-47.1.0.json"));
  // Here the input is a bare array of libraries without a version document around it, so the list
  // readers are used, again once from the value and once from text.
  auto libs = Library::deserialize_vec_value(modern["libraries"]);
  ASSERT_TRUE(libs) << libs.error().display();
  EXPECT_EQ(*Library::deserialize_vec_str(core::json::dump(modern["libraries"])), *libs);
  check_resolved("forge 1.20.1 installer", *libs, platform::kLinuxX64,
                 {38, 0, "com/github/jponge/lzma-java/1.3/lzma-java-1.3.jar",
                  "https://maven.minecraftforge.net/com/github/jponge/lzma-java/1.3/lzma-java-1.3.jar", nullptr});
}

// Writes the parent and the Forge version into a fresh data folder and resolves the chain from
// these files. The main class is Forge's, while the jar id names the parent version.
TEST(RealDocuments, ForgeChainFromInstalledFiles) {
  test::TempHome home;
  auto data = home.data_dir();
  ASSERT_TRUE(write_version_json(data, read_fixture("mojang/versions/1.12.2.json")));
  ASSERT_TRUE(write_version_json(data, read_fixture("forge/installer_version_forge-1.12.2-14.23.5.2860.json")));
  auto v = resolve_version_chain(data, "1.12.2-forge-14.23.5.2860");
  ASSERT_TRUE(v) << v.error().display();
  EXPECT_EQ(v->jar_id, "1.12.2");
  EXPECT_EQ(v->mainClass, "net.minecraft.launchwrapper.Launch");
  EXPECT_EQ(v->assetIndex->id, "1.12");
  // Chaining joins the two lists and drops nothing. Duplicates go only when the libraries are
  // resolved for a host.
  EXPECT_EQ(v->libraries.size(), 22u + 39u);
  EXPECT_NE(v->minecraftArguments->find("--tweakClass"), std::string::npos);
  for (const auto* host : {&platform::kWindowsX64, &platform::kLinuxX64}) {
    auto r = resolve_libraries(data, v->libraries, false, state::Endpoints{}, *host);
    // 54 equals the 22 Forge entries plus the 35 - 3 = 32 entries of 1.12.2 that are not natives.
    ASSERT_EQ(r.size(), 54u);
    EXPECT_EQ(r[0].path, data / "meta/libraries/net/minecraftforge/forge/1.12.2-14.23.5.2860/forge-1.12.2-14.23.5.2860.jar");
    // The second entry is still one of Forge's, so the child's libraries stand before those of its
    // parent.
    EXPECT_EQ(r[1].path, data / "meta/libraries/org/ow2/asm/asm-debug-all/5.2/asm-debug-all-5.2.jar");
    EXPECT_EQ(r[1].url, "https://maven.minecraftforge.net/org/ow2/asm/asm-debug-all/5.2/asm-debug-all-5.2.jar");
  }
}

}  // namespace
}  // namespace qt::meta

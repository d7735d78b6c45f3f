/*
 * Checks how native libraries get from jars into one flat folder per game version. The filter is
 * tested on bare entry names; the extraction tests write a version document and jars under a
 * temporary home, call extract_natives and compare the resulting folder. Jars must lie at the path
 * the document gives before the call, because nothing here serves downloads. The order of the
 * library list matters, as a later jar overwrites an equal file name from an earlier one.
 */
#include <gtest/gtest.h>

#include "support/install_support.hpp"
#include "install/natives.hpp"
#include "meta/version.hpp"
#include "support/mirror.hpp"

namespace qt::install {
namespace {

using test::ArchiveItem;
namespace fs = std::filesystem;

// The two comparisons differ in letter case: the META-INF folder is excluded in exactly this
// spelling, while "LIB.DLL" matches its extension in capitals. The extension must end the name, so
// "x.so.sha1" fails, and a trailing slash marks a folder even in "x.so/".
TEST(NativeEntries, Filter) {
  struct Case {
    const char* name;
    bool taken;
  } cases[] = {
      {"native/x64/alpha.dll", true}, {"META-INF/foo.dll", false}, {"meta-inf/foo.dll", true}, {"LIB.DLL", true},
      {"libx.so", true},              {"liby.dylib", true},        {"libz.jnilib", true},      {"a/b.class", false},
      {"readme.txt", false},          {"x.so.sha1", false},        {"x.git", false},           {"dir/", false},
      {"dir\\", false},               {"", false},                 {"so", false},              {"x.so/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_native_entry(c.name), c.taken) << c.name;
}

// The paths are initialised from state, which in turn needs home, so the order of these members
// matters.
struct NativesFixture : ::testing::Test {
  test::TempHome home;
  std::unique_ptr<state::AppState> state = test::make_state(home);
  fs::path libs = state->data_dir / "meta" / "libraries";
  fs::path natives = state->data_dir / "meta" / "natives" / "1.0";

  void write_version(const std::string& id, const std::string& libraries_json) {
    test::write_file(state->data_dir / "meta" / "versions" / id / (id + ".json"),
                     R"({"id":")" + id + R"(","libraries":)" + libraries_json + "}");
  }
  // Builds a library entry whose classifier is part of its name and whose rule admits Linux alone.
  // The sha1 "0" does not match the jars written by the tests, yet extraction succeeds: it neither
  // downloads nor verifies.
  static std::string modern(const std::string& artifact) {
    return R"({"name":"org.test:)" + artifact + R"(:1.0:natives-linux","downloads":{"artifact":{"path":"org/test/)" +
           artifact + "/1.0/" + artifact + R"(-1.0-natives-linux.jar","url":"http://127.0.0.1:1/x","sha1":"0","size":1}},"rules":[{"action":"allow","os":{"name":"linux"}}]})";
  }
  fs::path jar_of(const std::string& artifact) const {
    return libs / "org/test" / artifact / "1.0" / (artifact + "-1.0-natives-linux.jar");
  }
};

TEST_F(NativesFixture, UnpacksNativeLibrariesFlatLaterJarsWin) {
  // The entries cover the filter's cases inside a real archive. shared.so appears again in beta
  // under another folder, so flattening makes the two collide.
  test::write_file(jar_of("alpha"), test::make_zip({{"META-INF/MANIFEST.MF", "m"},
                                                     {"META-INF/foo.so", "signed"},
                                                     {"meta-inf/bar.so", "bar"},
                                                     {"native/x64/", "", ArchiveItem::Kind::Dir},
                                                     {"native/x64/alpha.so", "alpha"},
                                                     {"LIB.DLL", "upper"},
                                                     {"mac/liba.dylib", "d"},
                                                     {"mac/libb.jnilib", "j"},
                                                     {"a/B.class", "c"},
                                                     {"notes.txt", "t"},
                                                     {"alpha.so.sha1", "s"},
                                                     {"x.git", "g"},
                                                     {"shared.so", "from alpha"}}));
  test::write_file(jar_of("beta"), test::make_zip({{"linux/shared.so", "from beta"}}));
  // An old-style library: a natives map picks the classifier of this system.
  test::write_file(libs / "org/test/gamma/1.0/gamma-1.0-natives-linux.jar", test::make_zip({{"libgamma.so", "gamma"}}));
  // "missing" is listed without a jar on disk, and extraction has to pass over it and still reach
  // gamma.
  write_version("1.0", "[" + modern("alpha") + "," + modern("beta") + "," + modern("missing") + "," +
                           R"({"name":"org.test:gamma:1.0","natives":{"linux":"natives-linux","windows":"natives-windows"},
                               "downloads":{"classifiers":{"natives-linux":{"path":"org/test/gamma/1.0/gamma-1.0-natives-linux.jar","url":"http://127.0.0.1:1/g","sha1":"0","size":1}}}})" +
                           "]");
  // A leftover from an earlier extraction, which must be gone afterwards because the folder is
  // rebuilt.
  test::write_file(natives / "stale.so", "old");

  ASSERT_TRUE(extract_natives(*state, "1.0"));
  // Libraries of other systems are unpacked too, since the filter goes by extension: LIB.DLL and
  // liba.dylib land beside the .so files.
  EXPECT_EQ(test::tree_of(natives), (std::vector<std::string>{"LIB.DLL", "alpha.so", "bar.so", "liba.dylib", "libb.jnilib",
                                                              "libgamma.so", "shared.so"}));
  EXPECT_EQ(test::read_file(natives / "shared.so"), "from beta");
  EXPECT_EQ(test::read_file(natives / "alpha.so"), "alpha");
}

TEST_F(NativesFixture, NoNativesLeavesAnEmptyFolder) {
  write_version("1.0", "[]");
  // The leftover sits in a subfolder, so clearing has to be recursive.
  test::write_file(natives / "old" / "stale.so", "old");
  ASSERT_TRUE(extract_natives(*state, "1.0"));
  EXPECT_TRUE(fs::is_directory(natives));
  EXPECT_TRUE(test::tree_of(natives).empty());
}

TEST_F(NativesFixture, Failures) {
  // A damaged jar ends with an archive error; files before it stay.
  write_version("1.0", "[" + modern("alpha") + "," + modern("beta") + "]");
  test::write_file(jar_of("alpha"), test::make_zip({{"alpha.so", "alpha"}}));
  // beta comes second in the list, which is why alpha's file is already in place when the error
  // occurs.
  test::write_file(jar_of("beta"), "this is no zip");
  auto r = extract_natives(*state, "1.0");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::ErrorKind::Zip);
  EXPECT_EQ(test::tree_of(natives), (std::vector<std::string>{"alpha.so"}));

  // A missing version document is the metadata error, and the folder is untouched.
  auto missing = extract_natives(*state, "2.0");
  ASSERT_FALSE(missing);
  // The document is read before the folder is cleared, so this failure is told apart from the Zip
  // error above and costs no files.
  EXPECT_EQ(missing.error().kind(), core::ErrorKind::Install);
  EXPECT_EQ(test::tree_of(natives), (std::vector<std::string>{"alpha.so"}));

  // A version id that is no plain name never becomes a path.
  auto bad = extract_natives(*state, "../1.0");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(fs::exists(natives / "alpha.so"));
}

}  // namespace
}  // namespace qt::install

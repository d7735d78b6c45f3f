// The instance settings record, its manifest text, and the extra JVM
// arguments line.
#include <gtest/gtest.h>

#include "instances/jvm_args.hpp"
#include "instances/settings.hpp"

namespace qt::instances {
namespace {

const char* kMinimal = R"({"name":"n","mcVersion":"1.21","loader":"neoforge","memoryMinMb":0,"memoryMaxMb":1024,"jvmArgs":""})";

TEST(InstanceSettingsRecord, Reading) {
  auto s = core::json::from_text<state::InstanceSettings>(kMinimal);
  ASSERT_TRUE(s) << s.error().display();
  EXPECT_EQ(s->loader, state::Loader::NeoForge);
  EXPECT_FALSE(s->loader_version || s->java_path || s->width || s->height);
  EXPECT_EQ(s->memory_min_mb, 0u);
  EXPECT_EQ(s->jvm_args, "");

  struct Case {
    const char* doc;
    const char* error;  // nullptr: reads
  };
  const Case cases[] = {
      {R"({"name":"n","mcVersion":"1","loader":"vanilla","memoryMinMb":1,"memoryMaxMb":1})", "missing field `jvmArgs`"},
      {R"({"mcVersion":"1","loader":"vanilla","memoryMinMb":1,"memoryMaxMb":1})", "missing field `name`"},
      {R"({"name":"n","mcVersion":"1","loader":"Fabric","memoryMinMb":1,"memoryMaxMb":1,"jvmArgs":""})",
       "unknown variant `Fabric`, expected one of `vanilla`, `fabric`, `quilt`, `forge`, `neoforge`"},
      {R"({"name":"n","mcVersion":"1","loader":"vanilla","memoryMinMb":-1,"memoryMaxMb":1,"jvmArgs":""})", "invalid value"},
      {R"({"name":"n","mcVersion":"1","loader":"vanilla","memoryMinMb":4294967296,"memoryMaxMb":1,"jvmArgs":""})", "invalid value"},
      {R"({"name":"n","mcVersion":"1","loader":"vanilla","memoryMinMb":512.5,"memoryMaxMb":1,"jvmArgs":""})", "invalid type"},
      {R"({"name":"n","name":"m","mcVersion":"1","loader":"vanilla","memoryMinMb":1,"memoryMaxMb":1,"jvmArgs":""})",
       "duplicate field `name`"},
      {R"({"name":"n","mcVersion":"1","loader":{"quilt":null},"memoryMinMb":8192,"memoryMaxMb":1024,"jvmArgs":"",
          "id":"x","gameDir":"/","width":null,"height":600})", nullptr},
      {R"(["n","1","forge",null,null,1,2,"",null,null])", nullptr},
      {R"(["n","1","forge",null,null,1,2,"",null])", "invalid length 9, expected struct InstanceSettings with 10 elements"},
      {R"("text")", "expected struct InstanceSettings"},
      {R"({"name":"n","mcVersion":"1","loader":"vanilla","memoryMinMb":1,"memoryMaxMb":1,"jvmArgs":""} x)", "trailing characters"},
  };
  for (const auto& c : cases) {
    auto r = core::json::from_text<state::InstanceSettings>(c.doc);
    if (!c.error) {
      EXPECT_TRUE(r) << c.doc << " " << r.error().display();
    } else {
      ASSERT_FALSE(r) << c.doc;
      EXPECT_NE(r.error().display().find(c.error), std::string::npos) << r.error().display();
      EXPECT_TRUE(r.error().display().starts_with("Ungültiges JSON: "));
    }
  }
}

TEST(InstanceSettingsRecord, ManifestText) {
  state::InstanceSettings s;
  s.name = "Quote \" Back \\ Ä/ü\t\x01";
  s.mc_version = "1.20.1";
  s.loader = state::Loader::Forge;
  s.loader_version = "47.2.0";
  s.memory_min_mb = 1024;
  s.jvm_args = "-Xss2M";
  s.width = 1280;
  EXPECT_EQ(s.manifest_text(),
            "{\n"
            "  \"name\": \"Quote \\\" Back \\\\ Ä/ü\\t\\u0001\",\n"
            "  \"mcVersion\": \"1.20.1\",\n"
            "  \"loader\": \"forge\",\n"
            "  \"loaderVersion\": \"47.2.0\",\n"
            "  \"javaPath\": null,\n"
            "  \"memoryMinMb\": 1024,\n"
            "  \"memoryMaxMb\": 4096,\n"
            "  \"jvmArgs\": \"-Xss2M\",\n"
            "  \"width\": 1280,\n"
            "  \"height\": null\n"
            "}");
  auto back = core::json::from_text<state::InstanceSettings>(s.manifest_text());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, s.name);
  EXPECT_EQ(back->width, 1280u);
}

TEST(JvmArgs, Splitting) {
  struct Case {
    const char* text;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"", {}},
      {"  -Xss2M \t -XX:+UseG1GC\n", {"-Xss2M", "-XX:+UseG1GC"}},
      {"-Dname=\"a b\" x", {"-Dname=a b", "x"}},
      {"\"\" a\"b\"c", {"abc"}},
      {"-Da\u00A0-Db\u3000-Dc", {"-Da", "-Db", "-Dc"}},
      {"\"open quote runs", {"open quote runs"}},
      {"C:\\path\\x", {"C:\\path\\x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_jvm_args(c.text), c.args) << c.text;
}

TEST(JvmArgs, CodeLoadingArgumentsAreDropped) {
  EXPECT_EQ(drop_code_loading_jvm_args("-Xss2M  -XX:+UseG1GC"), "-Xss2M  -XX:+UseG1GC");
  EXPECT_EQ(drop_code_loading_jvm_args(
                "-javaagent:evil.jar -Xss2M -agentlib:jdwp=x \"-Dmsg=a b\" -agentpath:/x.so -XX:OnError=\"sh x\" "
                "-XX:OnOutOfMemoryError=kill @mods/args.txt -XX:VMOptionsFile=o -XX:Flags=f -Dkeep"),
            "-Xss2M \"-Dmsg=a b\" -Dkeep");
  EXPECT_EQ(drop_code_loading_jvm_args("\"-javaagent:a b.jar\""), "");
  // Close look-alikes stay.
  EXPECT_EQ(drop_code_loading_jvm_args("-Djavaagent:x -XX:+OnErrorX"), "-Djavaagent:x -XX:+OnErrorX");
}

}  // namespace
}  // namespace qt::instances

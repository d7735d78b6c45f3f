// The instance settings record, its manifest text, and the extra JVM
// arguments line.
#include <gtest/gtest.h>

#include "instances/jvm_args.hpp"
#include "instances/settings.hpp"

namespace qt::instances {
namespace {

// Holds the required keys alone. loaderVersion, javaPath, width and height are left out, and the
// test below expects each of them to read as unset. Zero is a legal memoryMinMb and an empty
// string a legal jvmArgs, yet both keys have to be present.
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
  // Loader names match by exact case, so Fabric is refused. Memory sizes are unsigned 32-bit
  // numbers: -1 and 4294967296, one past the largest, are invalid values, while 512.5 is an
  // invalid type. The quilt case shows what is tolerated: a loader written as a one-key object,
  // unknown keys, an explicit null, and a minimum of 8192 above a maximum of 1024, so reading does
  // not compare the two. A bare array is read by position and needs ten elements, the nulls
  // included.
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
      // The table gives just the telling part of a message, so it is searched for anywhere in the
      // text, while the German prefix has to stand at the very start.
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
  // Reading the text back shows that the escapes undo themselves and that the nulls are accepted
  // again.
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
  // Quotes group text and are removed, even in the middle of an argument, so a"b"c becomes abc. A
  // quoted empty string on its own yields no argument. The Unicode blanks U+00A0 and U+3000
  // separate just as space, tab and newline do. An unclosed quote runs to the end of the text, and
  // a backslash is an ordinary character, which keeps Windows paths intact.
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

// Launch settings from an archive are hostile. Each line would, if it reached
// the JVM, load outside code (the instance's options come after the
// version's, so a class path given here wins), open a debug port, write a
// file, or widen what the game's code may reach. All of it is dropped.
TEST(JvmArgs, ImportDropsEverythingNotAllowed) {
  // A string may hold several arguments, and each one has to be dropped, including a value that
  // stands apart from its option, such as evil.jar after -cp. The later strings probe the value
  // syntax of allowed names: a size is digits with at most one unit letter, so -Xmx4GB and
  // -Xms1.5G fail, and names are compared with their case.
  const char* cases[] = {
      "-cp evil.jar",
      "-classpath evil.jar",
      "--class-path evil.jar",
      "--class-path=evil.jar",
      "-jar evil.jar",
      "-Xrunjdwp:transport=dt_socket,server=y,address=5005",
      "-agentlib:jdwp=transport=dt_socket,server=y,address=5005",
      "-agentpath:/tmp/libx.so",
      "-javaagent:mods/evil.jar",
      "\"-javaagent:a b.jar\"",
      "-Xlog:gc:file=/tmp/x",
      "-Xloggc:/tmp/x",
      "\"-XX:OnOutOfMemoryError=sh -c x\"",
      "-XX:OnError=calc",
      "-XX:+HeapDumpOnOutOfMemoryError -XX:HeapDumpPath=/home/u/.bashrc",
      "-XX:VMOptionsFile=opts -XX:Flags=flags",
      "-XX:SharedArchiveFile=/tmp/x.jsa -Xshare:on",
      "-Djava.library.path=/tmp/evil",
      "-Dlog4j.configurationFile=/tmp/log4j2.xml",
      "-Dlog4j2.configurationFile=http://127.0.0.1/x.xml",
      "-Djava.system.class.loader=Evil",
      "@mods/args.txt",
      "--add-opens java.base/java.lang=ALL-UNNAMED",
      "--add-opens=java.base/java.lang=ALL-UNNAMED",
      "-splash:/tmp/x.png",
      "-Xbootclasspath/a:evil.jar",
      "--patch-module java.base=evil.jar",
      "-p mods --module-path mods",
      "-noverify -Xverify:none",
      // Allowed names with values outside their syntax, and near misses.
      "-Dfile.encoding=../../x -Duser.language=de/x -Duser.country -Dfile.encoding= \"-Dfile.encoding=UTF 8\"",
      "-Xmx -Xmx4GB -Xms1.5G -Xss-1 -Xmn4T \"-Xmx4G \" -Xmx4G,x",
      "-XX:MaxGCPauseMillis=1e3 -XX:MaxGCPauseMillis= -XX:G1HeapRegionSize=16MB -XX:ParallelGCThreads=-1",
      "-XX:+UseG1GC=1 -XX:+useg1gc -XX:UseG1GC -XX:+MaxGCPauseMillis -XX:UseG1GC=1 -XX:+UseEvilGC",
      "-DFILE.ENCODING=UTF-8 -Dfile.encoding.x=UTF-8 -D=x -D -Dkeep -Djavaagent:x -XX:+OnErrorX",
      "-Xmx4\uFF27 -Dfile.encoding=UTF\u20118",  // look-alikes outside ASCII
  };
  for (const char* text : cases) {
    auto r = filter_imported_jvm_args(text);
    EXPECT_EQ(r.kept, "") << text;
    // The splitter supplies the expected list, so dropped arguments are reported without their
    // quotes, in order and without gaps.
    EXPECT_EQ(r.dropped, split_jvm_args(text)) << text;
  }
}

TEST(JvmArgs, ImportKeepsAllowedArgumentsUnchangedAndInOrder) {
  // Nothing dropped: the text stays as it was, quotes and spacing included.
  const std::string allowed =
      "-Xmx6G  -Xms2048m -Xmn512M -Xss4k -Xss2 -XX:+UnlockExperimentalVMOptions -XX:+UseG1GC -XX:-UseZGC "
      "-XX:+ZGenerational -XX:+UseShenandoahGC -XX:+UseParallelGC -XX:+UseSerialGC -XX:+ParallelRefProcEnabled "
      "-XX:+AlwaysPreTouch -XX:+DisableExplicitGC -XX:MaxGCPauseMillis=200 -XX:G1HeapRegionSize=16M "
      "-XX:G1NewSizePercent=30 -XX:G1MaxNewSizePercent=40 -XX:G1ReservePercent=20 "
      "-XX:InitiatingHeapOccupancyPercent=15 -XX:ParallelGCThreads=4 -XX:ConcGCThreads=2 "
      "-XX:MaxMetaspaceSize=512m \"-Dfile.encoding=UTF-8\" -Duser.language=de -Duser.country=DE "
      "-Dsun.stdout.encoding=UTF-8 -Dsun.stderr.encoding=UTF-8 -Djava.net.preferIPv4Stack=true "
      "-Dfml.ignoreInvalidMinecraftCertificates=true -Dfml.ignorePatchDiscrepancies=true "
      "-Dlog4j2.formatMsgNoLookups=true";
  auto r = filter_imported_jvm_args(allowed);
  EXPECT_EQ(r.kept, allowed);
  EXPECT_TRUE(r.dropped.empty());
  EXPECT_EQ(filter_imported_jvm_args("").kept, "");

  // Mixed: the allowed ones in their order, each as it split, one blank
  // between; the rest listed in order.
  auto mixed = filter_imported_jvm_args(
      "-Xmx4G -cp evil.jar \"-XX:+UseG1GC\" -Xrunjdwp:transport=dt_socket,server=y,address=5005 "
      "-Dfile.encoding=UTF-8   -Xlog:gc:file=/tmp/x \"-Dmsg=a\nb\" -XX:MaxGCPauseMillis=50");
  // Once something is dropped, the text is rebuilt from the split arguments: the quotes around
  // -XX:+UseG1GC disappear and the three blanks before -Xlog shrink to one.
  EXPECT_EQ(mixed.kept, "-Xmx4G -XX:+UseG1GC -Dfile.encoding=UTF-8 -XX:MaxGCPauseMillis=50");
  // The rebuilt line has no quotes, so it must split into the same arguments again; a kept value
  // containing a blank would break this.
  EXPECT_EQ(split_jvm_args(mixed.kept),
            (std::vector<std::string>{"-Xmx4G", "-XX:+UseG1GC", "-Dfile.encoding=UTF-8", "-XX:MaxGCPauseMillis=50"}));
  // The quoted newline does not split -Dmsg, which is therefore listed as one argument with the
  // newline inside.
  EXPECT_EQ(mixed.dropped,
            (std::vector<std::string>{"-cp", "evil.jar", "-Xrunjdwp:transport=dt_socket,server=y,address=5005",
                                      "-Xlog:gc:file=/tmp/x", "-Dmsg=a\nb"}));
}

}  // namespace
}  // namespace qt::instances

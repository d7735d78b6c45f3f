#pragma once
// A tiny Java program that stands in for the game's client jar, compiled with
// the machine's JDK on first use and kept in the build folder by the hash of
// its source. Its main class is the game's, so a real version document starts it.
//
// What it does, chosen by system properties (the instance's extra JVM arguments):
//   -Dstandin.mode=exit    (default) prints, then exits with -Dstandin.exit=N (default 0)
//   -Dstandin.mode=wait    prints, then "WAITING", then waits until it is killed
//   -Dstandin.mode=orphan  prints, starts `sleep 60` sharing its outputs ("HELPER <pid>"), exits
//   -Dstandin.mode=flood   prints -Dstandin.lines=N game log lines as fast as it can, exits 0
// What it prints on standard output: "ARG <arg>" per argument, "TOKEN-REVERSED
// <the access token backwards>", "CWD <folder>", one WARN event in the game's
// log4j XML layout, "plain stdout line". On standard error: a bracketed ERROR
// line, an exception line with one stack frame, "plain stderr line".

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "core/hash.hpp"
#include "core/random.hpp"
#include "platform/process.hpp"
#include "support/mirror.hpp"
#include "support/temp_home.hpp"

namespace qt::test {

inline const char* kStandInSource = R"JAVA(package net.minecraft.client.main;

import java.io.BufferedWriter;
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.OutputStreamWriter;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;

public class Main {
  public static void main(String[] args) throws Exception {
    String mode = System.getProperty("standin.mode", "exit");
    if (mode.equals("flood")) {
      int n = Integer.getInteger("standin.lines", 200000);
      BufferedWriter w = new BufferedWriter(new OutputStreamWriter(new FileOutputStream(FileDescriptor.out), StandardCharsets.UTF_8), 1 << 16);
      for (int i = 0; i < n; i++) {
        w.write("[12:00:00] [Render thread/INFO]: flood line ");
        w.write(Integer.toString(i));
        w.write('\n');
      }
      w.flush();
      System.exit(0);
    }
    PrintStream out = new PrintStream(new FileOutputStream(FileDescriptor.out), true, "UTF-8");
    PrintStream err = new PrintStream(new FileOutputStream(FileDescriptor.err), true, "UTF-8");
    String token = "";
    for (int i = 0; i < args.length; i++) {
      out.println("ARG " + args[i]);
      if (args[i].equals("--accessToken") && i + 1 < args.length) token = args[i + 1];
    }
    out.println("TOKEN-REVERSED " + new StringBuilder(token).reverse());
    out.println("CWD " + System.getProperty("user.dir"));
    out.println("<log4j:Event logger=\"ekx\" timestamp=\"1700000000000\" level=\"WARN\" thread=\"Render thread\">");
    out.println("  <log4j:Message><![CDATA[Stand-in warning]]></log4j:Message>");
    out.println("</log4j:Event>");
    out.println("plain stdout line");
    err.println("[12:00:00] [Worker-Main-1/ERROR]: stand-in error");
    err.println("Exception in thread \"Stand-in\" java.lang.IllegalStateException: stand-in");
    err.println("\tat net.minecraft.client.main.Main.main(Main.java:42)");
    err.println("plain stderr line");
    if (mode.equals("wait")) {
      out.println("WAITING");
      Thread.sleep(Long.MAX_VALUE);
    }
    if (mode.equals("orphan")) {
      Process helper = new ProcessBuilder("sleep", "60").inheritIO().start();
      out.println("HELPER " + helper.pid());
    }
    System.exit(Integer.getInteger("standin.exit", 0));
  }
}
)JAVA";

// The stand-in jar's bytes, compiled once per source version.
inline std::string standin_jar() {
  namespace fs = std::filesystem;
  auto java = machine_java();
  if (!java) throw std::runtime_error("no JDK on this machine");
  const fs::path cache = fs::path(QT_BINARY_DIR) / "test-cache" / ("standin-" + core::sha1_hex(kStandInSource) + ".jar");
  if (fs::exists(cache)) return read_file(cache);

  const fs::path work = fs::temp_directory_path() / ("qt-standin-" + core::random::hex(8));
  const fs::path src = work / "src/net/minecraft/client/main/Main.java";
  write_file(src, kStandInSource);
  auto javac = java->parent_path() / "javac";
  auto spawned = platform::ChildProcess::spawn(javac, {"-d", (work / "classes").string(), src.string()}, work);
  if (!spawned) throw std::runtime_error("javac: " + spawned.error().display());
  std::string diag;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(spawned->stderr_pipe.get(), buf, sizeof buf)) > 0) diag.append(buf, static_cast<size_t>(n));
  auto code = spawned->process->wait();
  if (!code || *code != 0) throw std::runtime_error("javac failed: " + diag);
  std::string jar = make_zip({{"net/minecraft/client/main/Main.class",
                               read_file(work / "classes/net/minecraft/client/main/Main.class")}});
  fs::create_directories(cache.parent_path());
  auto tmp = cache.string() + "." + core::random::hex(6);
  write_file(tmp, jar);
  fs::rename(tmp, cache);
  fs::remove_all(work);
  return jar;
}

// 1.21.11 as the vendor publishes it, without its quick-play join entry, so
// that a join gives "--server"/"--port".
inline std::filesystem::path derived_version_document(const std::filesystem::path& folder) {
  auto doc = nlohmann::ordered_json::parse(read_file(fixtures_dir() / "mojang/versions/1.21.11.json"));
  auto& game = doc["arguments"]["game"];
  for (auto it = game.begin(); it != game.end();) {
    if (it->is_object() && it->dump().find("--quickPlayMultiplayer") != std::string::npos)
      it = game.erase(it);
    else
      ++it;
  }
  auto path = folder / "1.21.11.json";
  write_file(path, doc.dump(2));
  return path;
}

}  // namespace qt::test

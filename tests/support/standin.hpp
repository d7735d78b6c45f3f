#pragma once
// Tiny Java programs that stand in for the game, a mod loader's entry point
// and an installer's processor, compiled with the machine's JDK on first use
// (compile_jar). The game's main class is the game's, so a real version
// document starts it.
//
// What it does, chosen by system properties (the instance's extra JVM arguments):
//   -Dstandin.mode=exit    (default) prints, then exits with -Dstandin.exit=N (default 0)
//   -Dstandin.mode=wait    prints, then "WAITING", then waits until it is killed
//   -Dstandin.mode=orphan  prints, starts `sleep 60` sharing its outputs ("HELPER <pid>"), exits
//   -Dstandin.mode=flood   prints -Dstandin.lines=N game log lines ("flood line <i>") as fast as
//                          it can, exits 0; with a tunnel name (below) the world-tunnel mod's
//                          line comes after the first tenth of them
//   -Dstandin.mode=steady  prints -Dstandin.rate=N game log lines ("steady line <i>") a second,
//                          evenly spread, until it is killed
//   -Dstandin.mode=longline prints -Dstandin.bytes=N bytes (default 1 MiB) of one line without
//                          a line feed, the letters a to z over and over from the first byte,
//                          and nothing else; exits 0
//   -Dstandin.tunnel=NAME  also prints, after the lines below, a chat line in which another
//                          player names "planted.e4mc.link" and then the world-tunnel mod's
//                          line "Domain assigned: NAME.e4mc.link", as when a world is opened to LAN
//   QUARRYTIDE_STANDIN_TUNNEL=NAME (environment, for trying invites by hand): the same lines, but
//                          only in a game folder whose mods/ holds the world-tunnel mod (a file
//                          named e4mc…), and the game then waits until it is stopped, as a world
//                          stays open while the game runs
// Before it prints (in every mode but flood and steady), a game folder (--gameDir, else the
// working folder) whose saves/ holds no world (a folder with a level.dat) gets one, "New
// World", as the game makes on its first start: a small gzipped level.dat naming it.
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
#include "support/java_jar.hpp"
#include "support/mirror.hpp"
#include "support/temp_home.hpp"

namespace qt::test {

inline const char* kStandInSource = R"JAVA(package net.minecraft.client.main;

import java.io.BufferedWriter;
import java.io.DataOutputStream;
import java.io.File;
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.OutputStreamWriter;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.StandardCopyOption;
import java.util.zip.GZIPOutputStream;

public class Main {
  static File gameDir(String[] args) {
    for (int i = 0; i + 1 < args.length; i++)
      if (args[i].equals("--gameDir")) return new File(args[i + 1]);
    return new File(System.getProperty("user.dir"));
  }

  static boolean hasWorld(File saves) {
    File[] entries = saves.listFiles();
    if (entries == null) return false;
    for (File entry : entries)
      if (new File(entry, "level.dat").isFile()) return true;
    return false;
  }

  static boolean hasTunnelMod(File game) {
    File[] mods = new File(game, "mods").listFiles();
    if (mods == null) return false;
    for (File mod : mods)
      if (mod.isFile() && mod.getName().toLowerCase().startsWith("e4mc")) return true;
    return false;
  }

  // A level.dat as the game writes it: gzipped NBT, a root compound holding "Data"
  // with the world's name and format version; written beside and renamed into place.
  static void createWorld(File saves, String name) throws Exception {
    File world = new File(saves, name);
    world.mkdirs();
    File fresh = new File(world, "level.dat_new");
    try (DataOutputStream nbt = new DataOutputStream(new GZIPOutputStream(new FileOutputStream(fresh)))) {
      nbt.writeByte(10);
      nbt.writeUTF("");
      nbt.writeByte(10);
      nbt.writeUTF("Data");
      nbt.writeByte(8);
      nbt.writeUTF("LevelName");
      nbt.writeUTF(name);
      nbt.writeByte(3);
      nbt.writeUTF("version");
      nbt.writeInt(19133);
      nbt.writeByte(0);
      nbt.writeByte(0);
    }
    Files.move(fresh.toPath(), new File(world, "level.dat").toPath(), StandardCopyOption.REPLACE_EXISTING);
  }

  public static void main(String[] args) throws Exception {
    String mode = System.getProperty("standin.mode", "exit");
    File game = gameDir(args);
    String tunnel = System.getProperty("standin.tunnel");
    String tunnelByHand = System.getenv("QUARRYTIDE_STANDIN_TUNNEL");
    if (tunnel == null && tunnelByHand != null && !tunnelByHand.isEmpty() && hasTunnelMod(game)) {
      tunnel = tunnelByHand;
      if (mode.equals("exit")) mode = "wait";
    }
    if (mode.equals("flood")) {
      int n = Integer.getInteger("standin.lines", 200000);
      BufferedWriter w = new BufferedWriter(new OutputStreamWriter(new FileOutputStream(FileDescriptor.out), StandardCharsets.UTF_8), 1 << 16);
      for (int i = 0; i < n; i++) {
        if (i == n / 10 && tunnel != null && !tunnel.isEmpty())
          w.write("[12:00:00] [e4mc_minecraft/INFO]: Domain assigned: " + tunnel + ".e4mc.link\n");
        w.write("[12:00:00] [Render thread/INFO]: flood line ");
        w.write(Integer.toString(i));
        w.write('\n');
      }
      w.flush();
      System.exit(0);
    }
    if (mode.equals("longline")) {
      long n = Long.getLong("standin.bytes", 1L << 20);
      byte[] block = new byte[26 * 40330];
      for (int i = 0; i < block.length; i++) block[i] = (byte) ('a' + i % 26);
      FileOutputStream line = new FileOutputStream(FileDescriptor.out);
      for (long left = n; left > 0; left -= block.length) line.write(block, 0, (int) Math.min(left, (long) block.length));
      line.flush();
      System.exit(0);
    }
    if (mode.equals("steady")) {
      int rate = Math.max(1, Integer.getInteger("standin.rate", 100));
      PrintStream steady = new PrintStream(new FileOutputStream(FileDescriptor.out), true, "UTF-8");
      long start = System.nanoTime();
      for (long i = 0; ; i++) {
        long due = start + i * 1_000_000_000L / rate;
        long wait = due - System.nanoTime();
        if (wait > 0) Thread.sleep(wait / 1_000_000, (int) (wait % 1_000_000));
        steady.println("[12:00:00] [Render thread/INFO]: steady line " + i);
      }
    }
    File saves = new File(game, "saves");
    if (!hasWorld(saves)) createWorld(saves, "New World");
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
    if (tunnel != null && !tunnel.isEmpty()) {
      out.println("[12:00:01] [Render thread/INFO]: [System] [CHAT] <Griefer> join me at planted.e4mc.link");
      out.println("[12:00:02] [e4mc_minecraft/INFO]: Domain assigned: " + tunnel + ".e4mc.link");
    }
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
inline std::string standin_jar() { return compile_jar({{"net.minecraft.client.main.Main", kStandInSource}}); }

// A mod loader's entry point as a stand-in: a jar whose class `main_class`
// prints "MAIN-CLASS <main_class>" and hands its arguments on to the game's
// main class, as a loader does once it has set itself up.
inline std::string loader_entry_jar(const std::string& main_class) {
  const auto dot = main_class.rfind('.');
  const std::string package = dot == std::string::npos ? "" : main_class.substr(0, dot);
  const std::string simple = dot == std::string::npos ? main_class : main_class.substr(dot + 1);
  std::string source = (package.empty() ? "" : "package " + package + ";\n") +
                       "public class " + simple + " {\n"
                       "  public static void main(String[] args) throws Exception {\n"
                       "    System.out.println(\"MAIN-CLASS " + main_class + "\");\n"
                       "    System.out.flush();\n"
                       "    Class.forName(\"net.minecraft.client.main.Main\").getMethod(\"main\", String[].class).invoke(null, (Object) args);\n"
                       "  }\n"
                       "}\n";
  return compile_jar({{main_class, source}}, main_class);
}

// An installer processor as a stand-in, main class "net.quarrytide.standin.Processor".
// Its arguments are steps, done in order:
//   --write PATH TEXT   writes TEXT (UTF-8) to PATH, creating its folders
//   --copy FROM TO      copies a file, creating the target's folders
//   --stdout N          prints N lines "out <i>" (i from 1) on standard output
//   --stderr N          prints N lines "err <i>" on standard error
//   --log FILE          appends one line with all its arguments to FILE
//   --exit N            the exit code once all steps are done (default 0)
// Anything else is ignored.
inline constexpr const char* kProcessorMainClass = "net.quarrytide.standin.Processor";
inline const char* kProcessorSource = R"JAVA(package net.quarrytide.standin;

import java.io.File;
import java.io.FileOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;

public class Processor {
  static void parent(File f) {
    File p = f.getAbsoluteFile().getParentFile();
    if (p != null) p.mkdirs();
  }

  public static void main(String[] args) throws Exception {
    int exit = 0;
    PrintStream out = new PrintStream(new FileOutputStream(java.io.FileDescriptor.out), false, "UTF-8");
    PrintStream err = new PrintStream(new FileOutputStream(java.io.FileDescriptor.err), false, "UTF-8");
    for (int i = 0; i < args.length; i++) {
      String a = args[i];
      if (a.equals("--write") && i + 2 < args.length) {
        File f = new File(args[i + 1]);
        parent(f);
        Files.write(f.toPath(), args[i + 2].getBytes(StandardCharsets.UTF_8));
        i += 2;
      } else if (a.equals("--copy") && i + 2 < args.length) {
        File to = new File(args[i + 2]);
        parent(to);
        Files.copy(new File(args[i + 1]).toPath(), to.toPath(), StandardCopyOption.REPLACE_EXISTING);
        i += 2;
      } else if (a.equals("--stdout") && i + 1 < args.length) {
        int n = Integer.parseInt(args[++i]);
        for (int k = 1; k <= n; k++) out.println("out " + k);
        out.flush();
      } else if (a.equals("--stderr") && i + 1 < args.length) {
        int n = Integer.parseInt(args[++i]);
        for (int k = 1; k <= n; k++) err.println("err " + k);
        err.flush();
      } else if (a.equals("--log") && i + 1 < args.length) {
        File f = new File(args[++i]);
        parent(f);
        Files.write(f.toPath(), (String.join(" ", args) + "\n").getBytes(StandardCharsets.UTF_8),
                    StandardOpenOption.CREATE, StandardOpenOption.APPEND);
      } else if (a.equals("--exit") && i + 1 < args.length) {
        exit = Integer.parseInt(args[++i]);
      }
    }
    out.flush();
    err.flush();
    System.exit(exit);
  }
}
)JAVA";

inline std::string processor_jar() { return compile_jar({{kProcessorMainClass, kProcessorSource}}, kProcessorMainClass); }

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

import { describe, expect, it } from "vitest";
import {
  batchProgress,
  downloadPageUrl,
  hasOpenFile,
  pendingFiles,
  pickDialogOptions,
  shownBatches,
} from "../../src/lib/manualDownloads";
import type { BlockedBatch, BlockedFile } from "../../src/lib/types";

function file(fileId: string, resolved: boolean): BlockedFile {
  return {
    fileId,
    projectId: "238222",
    title: `Mod ${fileId}`,
    fileName: `mod-${fileId}.jar`,
    sha1: null,
    pageUrl: `https://www.curseforge.com/minecraft/mc-mods/jei/download/${fileId}`,
    resolved,
  };
}

const batch = (id: string, files: BlockedFile[]): BlockedBatch => ({ id, title: `Pack ${id}`, instanceId: "i1", files });

describe("manual downloads", () => {
  it("shows only batches with files and counts the open files over them", () => {
    const batches = [batch("a", [file("1", false), file("2", true)]), batch("empty", []), batch("b", [file("3", false), file("4", false)])];
    expect(shownBatches(batches).map((b) => b.id)).toEqual(["a", "b"]);
    expect(pendingFiles(shownBatches(batches))).toBe(3);
    expect(shownBatches([batch("x", []), batch("y", [])])).toEqual([]);
  });

  it.each([
    { files: [file("1", false), file("2", true), file("3", true)], done: 2, total: 3, open: true },
    { files: [file("1", true)], done: 1, total: 1, open: false },
    { files: [file("1", false)], done: 0, total: 1, open: true },
  ])("a batch with $done of $total resolved offers dropping it: $open", ({ files, done, total, open }) => {
    const b = batch("a", files);
    expect(batchProgress(b)).toEqual({ done, total });
    expect(hasOpenFile(b)).toBe(open);
  });

  it("asks for a single jar or zip named after the expected file", () => {
    expect(pickDialogOptions(file("7", false))).toEqual({
      multiple: false,
      title: "mod-7.jar",
      filters: [{ name: "mod-7.jar", extensions: ["jar", "zip"] }],
    });
  });

  it.each([
    ["https://www.curseforge.com/minecraft/mc-mods/jei/files/4434385", true],
    ["http://www.curseforge.com/minecraft/mc-mods/jei/files/4434385", true],
    ["javascript:alert(1)", false],
    ["  JavaScript:alert(1)", false],
    ["data:text/html,<script>alert(1)</script>", false],
    ["file:///home/spieler/.ssh/id_rsa", false],
    ["", false],
  ])("opens only web pages as a download page: %s", (pageUrl, opens) => {
    expect(downloadPageUrl({ ...file("1", false), pageUrl })).toBe(opens ? pageUrl : null);
  });
});

import { describe, expect, it } from "vitest";
import {
  canSave,
  formFromInstance,
  javaPathFromField,
  memoryConflict,
  settingsToSave,
  sizeFromField,
} from "../../src/lib/instanceSettings";
import type { Instance } from "../../src/lib/types";

const instance: Instance = {
  id: "i1",
  name: "Survival",
  mcVersion: "1.21.1",
  loader: "fabric",
  loaderVersion: "0.16.9",
  versionId: "fabric-loader-0.16.9-1.21.1",
  javaPath: null,
  memoryMinMb: 512,
  memoryMaxMb: 4096,
  jvmArgs: "",
  width: null,
  height: null,
  createdAt: 1_700_000_000,
  lastPlayedAt: null,
  playTimeSecs: 0,
  gameDir: "/home/spieler/.local/share/app.quarrytide.launcher/instances/i1/minecraft",
  iconUrl: null,
};

const settingsKeys = [
  "height",
  "javaPath",
  "jvmArgs",
  "loader",
  "loaderVersion",
  "mcVersion",
  "memoryMaxMb",
  "memoryMinMb",
  "name",
  "width",
];

describe("settings form", () => {
  it("takes exactly the ten settings from the instance and sends them back unchanged", () => {
    const form = formFromInstance(instance);
    expect(Object.keys(form).sort()).toEqual(settingsKeys);
    expect(settingsToSave(form)).toEqual(form);
  });

  it("sends no loader version for vanilla, whatever the form still holds", () => {
    const form = { ...formFromInstance(instance), loader: "vanilla" as const };
    expect(settingsToSave(form)).toMatchObject({ loader: "vanilla", loaderVersion: null });
    expect(settingsToSave({ ...form, loader: "quilt" }).loaderVersion).toBe("0.16.9");
  });

  it("allows saving only with a stopped game, a complete version choice and a sound memory range", () => {
    const form = formFromInstance(instance);
    const conflicting = { ...form, memoryMinMb: 8192, memoryMaxMb: 4096 };
    expect(memoryConflict(form)).toBe(false);
    expect(memoryConflict({ ...form, memoryMinMb: 4096 })).toBe(false);
    expect(memoryConflict(conflicting)).toBe(true);
    expect(canSave(form, { disabled: false, valid: true })).toBe(true);
    expect(canSave(form, { disabled: true, valid: true })).toBe(false);
    expect(canSave(form, { disabled: false, valid: false })).toBe(false);
    expect(canSave(conflicting, { disabled: false, valid: true })).toBe(false);
  });

  it("reads an empty Java path as automatic and keeps any other text for the back end to judge", () => {
    expect(javaPathFromField("")).toBeNull();
    expect(javaPathFromField("   ")).toBe("   ");
    expect(javaPathFromField("/usr/lib/jvm/java-21/bin/java")).toBe("/usr/lib/jvm/java-21/bin/java");
  });

  it.each([
    ["", null],
    ["1280", 1280],
    ["320", 320],
    ["100", 100],
    ["-5", -5],
    ["12.5", 12.5],
  ])("reads the window size field %j as %j", (text, value) => {
    expect(sizeFromField(text)).toBe(value);
  });
});

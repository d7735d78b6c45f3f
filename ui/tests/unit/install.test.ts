import { afterEach, describe, expect, it, vi } from "vitest";
import { installScriptedBridge, settle, type Reply } from "./scripted";
import type { ContentVersion, InstallResult, Instance } from "../../src/lib/types";

const subject = { platform: "modrinth", projectId: "P7dR8mSH", title: "Fabric API", projectType: "mod", iconUrl: null };

/** Loads the module; the page's questions are answered from `answers` (true = yes), their texts kept in `asked`. */
async function load(replies: Record<string, Reply> = {}, answers: boolean[] = []) {
  const scripted = installScriptedBridge(replies);
  vi.stubGlobal("navigator", { language: "de" });
  vi.stubGlobal("localStorage", undefined);
  const install = await import("../../src/lib/install");
  const live = await import("../../src/lib/live");
  const { openQuestions } = await import("../../src/lib/questions");
  const asked: string[] = [];
  openQuestions.subscribe(() => {
    const open = openQuestions.get()[0];
    if (open === undefined || asked.length >= open.id) return;
    asked.push(open.question.text);
    open.answer(answers.shift() ? "" : null);
  });
  return { scripted, asked, ...install, live };
}

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function result(fields: Partial<InstallResult>): InstallResult {
  return { installed: [], blocked: 0, external: [], warnings: [], ...fields };
}

const entry = (title: string, dependency: boolean) => ({ title, versionName: "1.0", fileName: `${title}.jar`, dependency });

function version(id: string, versionType: string): ContentVersion {
  return {
    platform: "modrinth",
    id,
    projectId: "p",
    name: id,
    versionNumber: id,
    versionType,
    date: "2025-04-03T20:55:12Z",
    downloads: 0,
    gameVersions: ["1.21.4"],
    loaders: ["fabric"],
    changelog: null,
    changelogFormat: "markdown",
    file: null,
    dependencies: [],
  };
}

describe("reportInstallResult", () => {
  it.each([
    [[entry("Fabric API", false)], '"Fabric API" wurde in "Survival" installiert.'],
    [[entry("Fabric API", false), entry("Cloth Config", true)], '"Fabric API" wurde in "Survival" installiert (inkl. 1 Abhängigkeit(en)).'],
    [[], null],
  ])("reports %j as %s", async (installed, toast) => {
    const { reportInstallResult, live } = await load();
    await reportInstallResult(subject, result({ installed }), '"Survival"');
    expect(live.readInfoToast()).toBe(toast);
    expect(live.readInfoLook()).toBe("success");
    expect(live.readErrorBanner()).toBeNull();
  });

  it("lets the blocked-file note replace the success, sends warnings translated to the banner", async () => {
    const { reportInstallResult, live, asked } = await load();
    const { setLanguage } = await import("../../src/i18n");
    setLanguage("en");
    await reportInstallResult(
      subject,
      result({
        installed: [entry("Fabric API", false)],
        blocked: 3,
        warnings: ['Abhängigkeit übersprungen: Keine passende Version von "Mod Menu" für Minecraft 1.21.1 mit fabric.', '"Create" benötigt außerdem: Flywheel'],
      }),
      "/srv/plugins",
    );
    expect(live.readInfoToast()).toBe("3 file(s) must be downloaded from CurseForge by hand – see the window.");
    expect(live.readInfoLook()).toBe("warning");
    expect(live.readErrorBanner()).toBe(
      'Dependency skipped: No compatible version of "Mod Menu" for Minecraft 1.21.1 with fabric.\n"Create" also requires: Flywheel',
    );
    expect(asked).toEqual([]);
  });

  it("asks once per outside project, in order, and opens only the accepted web pages", async () => {
    const opened: unknown[] = [];
    const { reportInstallResult, asked } = await load({ "plugin:opener|open_url": (args) => opened.push(args) }, [false, true, true]);
    await reportInstallResult(
      subject,
      result({
        external: [
          { name: "OptiFine", url: "https://optifine.net/downloads" },
          { name: "Sodium Extra", url: "https://example.org/extra" },
          { name: "Lokal", url: "file:///home/spieler/.bashrc" },
        ],
      }),
      '"Survival"',
    );
    expect(asked).toEqual([
      '"OptiFine" gibt es nur außerhalb der Plattform. Download-Seite im Browser öffnen?',
      '"Sodium Extra" gibt es nur außerhalb der Plattform. Download-Seite im Browser öffnen?',
      '"Lokal" gibt es nur außerhalb der Plattform. Download-Seite im Browser öffnen?',
    ]);
    expect(opened).toEqual([{ url: "https://example.org/extra" }]);
  });
});

describe("install actions", () => {
  it("installs a plugin into the chosen folder, and does nothing when the choice is cancelled", async () => {
    let folder: string | null = null;
    const { installServerPlugin, scripted, live } = await load({
      "plugin:dialog|open": () => folder,
      content_install: () => result({ installed: [entry("FancyGlow", false)] }),
    });
    const plugin = { ...subject, platform: "hangar", projectId: "fancyglow", title: "FancyGlow", projectType: "plugin" };
    expect(await installServerPlugin(plugin, null)).toBe(false);
    expect(scripted.callsOf("content_install")).toEqual([]);
    expect(live.readInfoToast()).toBeNull();
    folder = "/srv/paper/plugins";
    expect(await installServerPlugin(plugin, "v2")).toBe(true);
    expect(scripted.callsOf("content_install")).toEqual([
      {
        request: { platform: "hangar", projectId: "fancyglow", versionId: "v2", projectType: "plugin", target: { kind: "folder", path: "/srv/paper/plugins" } },
      },
    ]);
    expect(live.readInfoToast()).toBe('"FancyGlow" wurde in /srv/paper/plugins installiert.');
  });

  it("installs a modpack with the newest release, else the newest version, and fails without any", async () => {
    let versions = [version("beta-2", "beta"), version("release-1", "release")];
    const pack = { id: "i-new", name: "Neu" } as Instance;
    const { installModpackProject, scripted, live } = await load({
      content_versions: () => versions,
      modpack_install: () => ({ instance: pack, blocked: 0, warnings: [] }),
    });
    const filter = { gameVersion: "1.21.4", loader: "fabric" };
    await installModpackProject({ ...subject, projectType: "modpack" }, null, filter);
    versions = [version("alpha-3", "alpha"), version("beta-2", "beta")];
    await installModpackProject({ ...subject, projectType: "modpack" }, null, filter);
    await installModpackProject({ ...subject, projectType: "modpack" }, "chosen", filter);
    expect(scripted.callsOf("content_versions")).toEqual([
      { platform: "modrinth", id: "P7dR8mSH", projectType: "modpack", filter },
      { platform: "modrinth", id: "P7dR8mSH", projectType: "modpack", filter },
    ]);
    expect(scripted.callsOf("modpack_install").map((call) => (call.source as { versionId: string }).versionId)).toEqual([
      "release-1",
      "alpha-3",
      "chosen",
    ]);
    expect(live.readInfoToast()).toBe('Modpack "Neu" ist bereit.');

    versions = [];
    await expect(installModpackProject({ ...subject, projectType: "modpack" }, null, filter)).rejects.toBe(
      "Keine passende Modpack-Version gefunden. Passe die Filter an oder wähle eine Version.",
    );
    expect(scripted.callsOf("modpack_install")).toHaveLength(3);
    await settle();
  });
});

describe("install dialog choices", () => {
  const instances = [
    { id: "v", loader: "vanilla" },
    { id: "f", loader: "fabric" },
    { id: "q", loader: "quilt" },
  ] as Instance[];

  it("lists only modded instances for mods and picks the default only when it is listed", async () => {
    const { eligibleInstances, initialInstanceId } = await load();
    expect(eligibleInstances(instances, "mod").map((i) => i.id)).toEqual(["f", "q"]);
    expect(eligibleInstances(instances, "shader").map((i) => i.id)).toEqual(["v", "f", "q"]);
    expect(initialInstanceId(eligibleInstances(instances, "mod"), "v")).toBe("f");
    expect(initialInstanceId(eligibleInstances(instances, "mod"), "q")).toBe("q");
    expect(initialInstanceId(eligibleInstances(instances, "datapack"), null)).toBe("v");
    expect(initialInstanceId([], "v")).toBeNull();
  });

  it("checks a chosen version against the matching list, else takes the newest release", async () => {
    const { checkVersions } = await load();
    const matching = [version("b", "beta"), version("r", "release")];
    expect(checkVersions(matching, null)).toEqual({ state: "ok", version: matching[1] });
    expect(checkVersions([matching[0]], null)).toEqual({ state: "ok", version: matching[0] });
    expect(checkVersions([], null)).toEqual({ state: "none" });
    expect(checkVersions(matching, version("b", "beta"))).toMatchObject({ state: "ok" });
    expect(checkVersions(matching, version("x", "release"))).toEqual({ state: "none" });
  });

  it.each([
    ["mod", "ok", null, true],
    ["mod", "none", null, false],
    ["mod", "error", null, false],
    ["mod", "loading", null, false],
    ["shader", "none", null, true],
    ["resourcepack", "none", null, true],
    ["resourcepack", "error", null, false],
    ["datapack", "ok", null, false],
    ["datapack", "ok", "Welt", true],
    ["datapack", "none", "Welt", false],
  ] as const)("a %s with check %s and world %s can install: %s", async (type, state, world, expected) => {
    const { canInstallFromDialog } = await load();
    const check =
      state === "ok" ? { state, version: version("r", "release") } : state === "error" ? { state, message: "x" } : { state };
    expect(canInstallFromDialog({ type, instanceId: "f", busy: false, check, world })).toBe(expected);
    expect(canInstallFromDialog({ type, instanceId: null, busy: false, check, world })).toBe(false);
    expect(canInstallFromDialog({ type, instanceId: "f", busy: true, check, world })).toBe(false);
  });

  it("installs the chosen version, else the one the check found, else lets the back end choose", async () => {
    const { dialogVersionId } = await load();
    expect(dialogVersionId(version("chosen", "beta"), { state: "ok", version: version("found", "release") })).toBe("chosen");
    expect(dialogVersionId(null, { state: "ok", version: version("found", "release") })).toBe("found");
    expect(dialogVersionId(null, { state: "none" })).toBeNull();
  });
});

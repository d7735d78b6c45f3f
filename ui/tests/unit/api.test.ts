import { afterEach, describe, expect, it, vi } from "vitest";
import { installScriptedBridge } from "./scripted";

afterEach(() => {
  vi.unstubAllGlobals();
});

// method, arguments, command, argument object sent
const table: Array<[string, unknown[], string, Record<string, unknown>]> = [
  ["appInfo", [], "app_info", {}],
  ["startLogin", [], "auth_start_login", {}],
  ["cancelLogin", [], "auth_cancel_login", {}],
  ["listAccounts", [], "accounts_list", {}],
  ["setActiveAccount", ["u1"], "accounts_set_active", { uuid: "u1" }],
  ["removeAccount", ["u1"], "accounts_remove", { uuid: "u1" }],
  ["refreshAccount", ["u1"], "accounts_refresh", { uuid: "u1" }],
  ["minecraftVersions", [true], "versions_minecraft", { includeSnapshots: true }],
  ["loaderVersions", ["fabric", "1.21.1"], "versions_loader", { loader: "fabric", mcVersion: "1.21.1" }],
  ["installedJava", [], "java_installed", {}],
  ["listInstances", [], "instances_list", {}],
  ["createInstance", [{ name: "A" }], "instances_create", { input: { name: "A" } }],
  ["updateInstance", ["i1", { name: "B" }], "instances_update", { id: "i1", settings: { name: "B" } }],
  ["duplicateInstance", ["i1"], "instances_duplicate", { id: "i1" }],
  ["deleteInstance", ["i1"], "instances_delete", { id: "i1" }],
  ["exportInstance", ["i1", "/tmp/a.zip"], "instances_export", { id: "i1", path: "/tmp/a.zip" }],
  ["importInstance", ["/tmp/a.zip"], "instances_import", { path: "/tmp/a.zip" }],
  ["installInstance", ["i1"], "instance_install", { id: "i1" }],
  ["launch", ["i1", "play.example.org:25565"], "instance_launch", { id: "i1", join: "play.example.org:25565" }],
  ["kill", ["i1"], "instance_kill", { id: "i1" }],
  ["busyInstances", [], "instance_busy", {}],
  ["listLogs", ["i1"], "logs_list", { id: "i1" }],
  ["readLog", ["i1", "latest.log"], "logs_read", { id: "i1", name: "latest.log" }],
  ["exportLog", ["i1", "latest.log", "/tmp/l"], "logs_export", { id: "i1", name: "latest.log", dest: "/tmp/l" }],
  ["search", [{ text: "sodium" }], "content_search", { query: { text: "sodium" } }],
  ["categories", ["modrinth", "mod"], "content_categories", { platform: "modrinth", projectType: "mod" }],
  ["project", ["modrinth", "p1", "mod"], "content_project", { platform: "modrinth", id: "p1", projectType: "mod" }],
  [
    "versions",
    ["modrinth", "p1", "mod", { loader: "fabric" }],
    "content_versions",
    { platform: "modrinth", id: "p1", projectType: "mod", filter: { loader: "fabric" } },
  ],
  ["changelog", ["curseforge", "p1", "v1"], "content_changelog", { platform: "curseforge", projectId: "p1", versionId: "v1" }],
  ["installContent", [{ projectId: "p1" }], "content_install", { request: { projectId: "p1" } }],
  ["listContent", ["i1"], "content_list", { instanceId: "i1" }],
  [
    "setContentEnabled",
    ["i1", "mods/a.jar", false],
    "content_set_enabled",
    { instanceId: "i1", path: "mods/a.jar", enabled: false },
  ],
  ["removeContent", ["i1", "mods/a.jar"], "content_remove", { instanceId: "i1", path: "mods/a.jar" }],
  [
    "addLocalContent",
    ["i1", "mod", ["/tmp/a.jar"]],
    "content_add_local",
    { instanceId: "i1", projectType: "mod", files: ["/tmp/a.jar"] },
  ],
  ["worlds", ["i1"], "content_worlds", { instanceId: "i1" }],
  ["checkUpdates", ["i1"], "content_check_updates", { instanceId: "i1" }],
  ["applyUpdate", ["i1", { path: "mods/a.jar" }], "content_apply_update", { instanceId: "i1", update: { path: "mods/a.jar" } }],
  ["installModpack", [{ projectId: "p1" }], "modpack_install", { source: { projectId: "p1" } }],
  ["importModpack", ["/tmp/p.mrpack"], "modpack_import", { path: "/tmp/p.mrpack" }],
  ["blockedList", [], "blocked_list", {}],
  ["blockedPick", ["b1", "f1", "/tmp/x.jar"], "blocked_pick", { batchId: "b1", fileId: "f1", path: "/tmp/x.jar" }],
  ["blockedDismiss", ["b1"], "blocked_dismiss", { batchId: "b1" }],
  ["skins", [], "skins_list", {}],
  ["addSkinFile", ["/tmp/s.png", null, "slim"], "skins_add_file", { path: "/tmp/s.png", name: null, variant: "slim" }],
  ["importPlayerSkin", ["Notch"], "skins_import_player", { player: "Notch" }],
  ["updateSkin", ["s1", "Neu", "classic"], "skins_update", { id: "s1", name: "Neu", variant: "classic" }],
  ["deleteSkin", ["s1"], "skins_delete", { id: "s1" }],
  ["exportSkin", ["s1", "/tmp/s.png"], "skins_export", { id: "s1", dest: "/tmp/s.png" }],
  ["skinProfile", ["u1"], "skins_profile", { uuid: "u1" }],
  ["applySkin", ["u1", "s1"], "skins_apply", { uuid: "u1", skinId: "s1" }],
  ["resetSkin", ["u1"], "skins_reset", { uuid: "u1" }],
  ["setCape", ["u1", null], "skins_set_cape", { uuid: "u1", capeId: null }],
  ["saveCurrentSkin", ["u1"], "skins_save_current", { uuid: "u1" }],
  ["menuEnabled", [], "menu_enabled_get", {}],
  ["setMenuEnabled", [false], "menu_enabled_set", { enabled: false }],
  ["writeGameFriends", ["i1", [{ name: "Alex" }]], "game_friends_write", { instanceId: "i1", friends: [{ name: "Alex" }] }],
  ["socialTokenGet", [], "social_token_get", {}],
  ["socialTokenSet", [null], "social_token_set", { token: null }],
  ["shareBuild", ["i1", true], "share_build", { id: "i1", includeConfigs: true }],
  ["shareImport", ["Pack", { format: 1 }, null], "share_import", { name: "Pack", manifest: { format: 1 }, files: null }],
];

async function loadApi() {
  const scripted = installScriptedBridge(new Proxy({}, { get: () => () => null }));
  const module = await import("../../src/lib/api");
  return { scripted, ...module };
}

describe("api", () => {
  it("has one method per back-end command, each sending exactly its argument keys", async () => {
    const { api, scripted } = await loadApi();
    const methods = api as unknown as Record<string, (...args: unknown[]) => Promise<unknown>>;
    for (const [method, args] of table) await methods[method](...args);
    expect(scripted.calls).toEqual(table.map(([, , cmd, sent]) => ({ cmd, args: sent })));
    // finishLogin is checked below; together that is all 61 commands.
    expect(Object.keys(api).sort()).toEqual([...table.map(([method]) => method), "finishLogin"].sort());
    expect(new Set(table.map(([, , cmd]) => cmd)).size + 1).toBe(61);
  });

  it("finishLogin takes the device code object and sends only the three fields the back end reads", async () => {
    const { api, scripted } = await loadApi();
    await api.finishLogin({
      deviceCode: "dc",
      userCode: "ABCD-EFGH",
      verificationUri: "https://microsoft.com/link",
      interval: 5,
      expiresIn: 900,
    } as never);
    expect(scripted.calls).toEqual([{ cmd: "auth_finish_login", args: { deviceCode: "dc", interval: 5, expiresIn: 900 } }]);
  });

  it("launch without a server sends join null", async () => {
    const { api, scripted } = await loadApi();
    await api.launch("i1");
    expect(scripted.callsOf("instance_launch")).toEqual([{ id: "i1", join: null }]);
  });

  it("passes a rejection through unchanged", async () => {
    const { api, scripted } = await loadApi();
    scripted.replies = {
      instance_launch: () => {
        throw "Die Instanz läuft bereits.";
      },
    };
    await expect(api.launch("i1")).rejects.toBe("Die Instanz läuft bereits.");
  });

  it("shell calls freeze their options and send the shell's commands", async () => {
    const { openFileDialog, saveFileDialog, openUrl, revealInFolder, scripted, loginCancelledText } = await loadApi();
    const options = { title: "Modpack wählen", filters: [{ name: "Modpack", extensions: ["mrpack"] }] };
    await openFileDialog(options);
    await saveFileDialog();
    await openUrl("https://example.org");
    await revealInFolder("/home/u/config.json");
    expect(Object.isFrozen(options)).toBe(true);
    expect(scripted.calls).toEqual([
      { cmd: "plugin:dialog|open", args: { options } },
      { cmd: "plugin:dialog|save", args: { options: {} } },
      { cmd: "plugin:opener|open_url", args: { url: "https://example.org" } },
      { cmd: "plugin:opener|reveal_item_in_dir", args: { path: "/home/u/config.json" } },
    ]);
    expect(loginCancelledText).toBe("Anmeldung abgebrochen");
  });
});

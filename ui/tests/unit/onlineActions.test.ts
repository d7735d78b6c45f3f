// Sharing, importing and accepting invites against a scripted shell and a scripted service
// (a `fetch` that answers from a table and records what the page sent).
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { Invite } from "../../src/lib/service";
import { installScriptedBridge, type Reply } from "./scripted";

interface Sent {
  method: string;
  path: string;
  body: unknown;
}

type Answer = { status: number; json?: unknown; bytes?: Uint8Array };

const base = "http://127.0.0.1:9";

/** Loads the page's modules with a signed-in session against scripted answers. */
async function setup(replies: Record<string, Reply>, answers: Record<string, Answer | Answer[]>) {
  const storage = new Map<string, string>();
  const scripted = installScriptedBridge({ instance_busy: () => [], blocked_list: () => [], ...replies });
  vi.stubGlobal("localStorage", {
    getItem: (key: string) => storage.get(key) ?? null,
    setItem: (key: string, value: string) => void storage.set(key, value),
    removeItem: (key: string) => void storage.delete(key),
  });
  const sent: Sent[] = [];
  vi.stubGlobal("fetch", async (url: string, init: RequestInit = {}) => {
    const path = url.slice(base.length);
    const method = init.method ?? "GET";
    sent.push({ method, path, body: typeof init.body === "string" ? JSON.parse(init.body) : null });
    const entry = answers[`${method} ${path}`];
    const answer = Array.isArray(entry) ? entry.shift() : entry;
    if (!answer) return new Response(JSON.stringify({ error: "unerwartet" }), { status: 599, headers: { "content-type": "application/json" } });
    if (answer.bytes) return new Response(answer.bytes.slice().buffer, { status: answer.status });
    if (answer.json === undefined) return new Response(null, { status: answer.status });
    return new Response(JSON.stringify(answer.json), { status: answer.status, headers: { "content-type": "application/json" } });
  });
  (await import("../../src/i18n")).setLanguage("de");
  const client = await import("../../src/lib/service/client");
  client.setBaseUrl(base);
  client.setAccessToken("at-1");
  const session = await import("../../src/lib/service/session");
  const packs = await import("../../src/lib/sharedPacks");
  const invites = await import("../../src/lib/invites");
  return { scripted, sent, storage, session, packs, invites };
}

// The modules are compiled on their first import; that happens here, outside the timed
// tests, and every test then loads them afresh from the compiled copies.
beforeAll(async () => {
  installScriptedBridge();
  await Promise.all([
    import("../../src/i18n"),
    import("../../src/lib/service/client"),
    import("../../src/lib/service/session"),
    import("../../src/lib/sharedPacks"),
    import("../../src/lib/invites"),
  ]);
  vi.unstubAllGlobals();
}, 60_000);

afterEach(() => {
  vi.unstubAllGlobals();
});

const instance = {
  id: "i-1",
  name: "Survival",
  mcVersion: "1.21.1",
  loader: "fabric",
  loaderVersion: "0.16.9",
  iconUrl: null,
} as const;

const built = { manifest: { format: 1, mcVersion: "1.21.1", loader: "fabric", content: [], skipped: ["local.jar"] }, files: null };
const choices = { name: "Survival", description: "", visibility: "friends" as const, includeConfigs: false };

describe("sharing an instance", () => {
  it("creates the pack once, then updates it, and creates it anew when the update finds it gone", async () => {
    for (const gone of [403, 404, 410]) {
      const { sent, storage, packs } = await setup(
        { share_build: () => built },
        {
          "POST /api/packs": [
            { status: 201, json: { id: "p-1", name: "Survival" } },
            { status: 201, json: { id: "p-2", name: "Survival" } },
          ],
          "PATCH /api/packs/p-1": [{ status: 200, json: { id: "p-1", name: "Survival" } }, { status: gone, json: { error: "weg" } }],
        },
      );
      const first = await packs.shareInstance(instance, choices, true);
      expect(first.skipped).toEqual(["local.jar"]);
      await packs.shareInstance(instance, choices, true);
      await packs.shareInstance(instance, choices, true);
      expect(sent.map((r) => `${r.method} ${r.path}`)).toEqual([
        "POST /api/packs",
        "PATCH /api/packs/p-1",
        "PATCH /api/packs/p-1",
        "POST /api/packs",
      ]);
      expect(sent[0].body).toEqual({ ...choices, includeConfigs: undefined, iconUrl: null, manifest: built.manifest, files: null });
      expect(sent[1].body).toEqual(sent[0].body);
      expect(JSON.parse(storage.get("quarrytide.sharedPacks")!)).toEqual({ "i-1": "p-2" });
    }
  });

  it("ends on any other refusal of the update and keeps the recorded pack", async () => {
    const { sent, storage, packs } = await setup(
      { share_build: () => built },
      {
        "POST /api/packs": { status: 201, json: { id: "p-1", name: "Survival" } },
        "PATCH /api/packs/p-1": { status: 500, json: { error: "Kaputt." } },
      },
    );
    await packs.shareInstance(instance, choices, true);
    await expect(packs.shareInstance(instance, choices, true)).rejects.toThrow("Kaputt.");
    expect(sent.map((r) => r.method)).toEqual(["POST", "PATCH"]);
    expect(JSON.parse(storage.get("quarrytide.sharedPacks")!)).toEqual({ "i-1": "p-1" });
  });

  it("sends nothing to the service when the package cannot be built", async () => {
    const tooBig = "Die Konfigurationsdateien sind zu groß (9 MB, max. 8 MB). Teile das Modpack ohne Konfiguration.";
    const { sent, packs } = await setup({ share_build: () => { throw tooBig; } }, {});
    await expect(packs.shareInstance(instance, choices, true)).rejects.toBe(tooBig);
    expect(sent).toEqual([]);
  });
});

describe("importing a shared pack", () => {
  const bytes = new Uint8Array([80, 75, 3, 4, 0, 255, 10, 13, 0]);
  const made = { ...instance, id: "i-new", name: "Cozy" };

  it("hands the served bytes to the back end as Base64, counts the import and reuses the instance later", async () => {
    const { scripted, sent, packs } = await setup(
      { share_import: () => ({ instance: made, blocked: 0, warnings: ["Datapack \"x\" übersprungen"] }), instances_list: () => [made] },
      {
        "GET /api/packs/p-7": { status: 200, json: { name: "Cozy", manifest: built.manifest, hasFiles: true } },
        "GET /api/packs/p-7/files": { status: 200, bytes },
        "POST /api/packs/p-7/import": { status: 500, json: { error: "zählt nicht" } },
      },
    );
    const first = await packs.importSharedPack("p-7", false);
    expect(first).toEqual({ instance: made, warnings: ["Datapack \"x\" übersprungen"] });
    expect(scripted.callsOf("share_import")).toEqual([{ name: "Cozy", manifest: built.manifest, files: "UEsDBAD/Cg0A" }]);
    // Not forced: the instance made before still exists, so nothing is fetched again.
    expect((await packs.importSharedPack("p-7", false)).instance).toEqual(made);
    expect(sent.map((r) => `${r.method} ${r.path}`)).toEqual(["GET /api/packs/p-7", "GET /api/packs/p-7/files", "POST /api/packs/p-7/import"]);
  });

  it("imports anew when forced or when the earlier instance is gone, without a download for a pack without files", async () => {
    const { scripted, sent, storage, packs } = await setup(
      { share_import: () => ({ instance: made, blocked: 0, warnings: [] }), instances_list: () => [] },
      {
        "GET /api/packs/p-7": { status: 200, json: { name: "Cozy", manifest: built.manifest, hasFiles: false } },
        "POST /api/packs/p-7/import": { status: 204 },
      },
    );
    storage.set("quarrytide.importedPacks", JSON.stringify({ "p-7": "i-deleted" }));
    await packs.importSharedPack("p-7", false);
    await packs.importSharedPack("p-7", true);
    expect(scripted.callsOf("share_import").map((c) => c.files)).toEqual([null, null]);
    expect(sent.filter((r) => r.path.endsWith("/files"))).toEqual([]);
    expect(JSON.parse(storage.get("quarrytide.importedPacks")!)).toEqual({ "p-7": "i-new" });
  });

  it("fails with the service's text when the pack is refused, creating nothing", async () => {
    const { scripted, packs } = await setup(
      { share_import: () => ({ instance: made, warnings: [] }) },
      { "GET /api/packs/p-9": { status: 410, json: { error: "Dieses Modpack wurde entfernt." } } },
    );
    await expect(packs.importSharedPack("p-9", true)).rejects.toThrow("Dieses Modpack wurde entfernt.");
    expect(scripted.callsOf("share_import")).toEqual([]);
  });
});

describe("ids from the service in request paths", () => {
  it("never climb out of their segment, and an unknown pack named like an object member is fetched", async () => {
    const { sent, packs } = await setup(
      { share_import: () => ({ instance: { ...instance, id: "i-c" }, warnings: [] }), instances_list: () => [] },
      {
        "GET /api/packs/constructor": { status: 200, json: { name: "C", manifest: built.manifest, hasFiles: false } },
        "POST /api/packs/constructor/import": { status: 204 },
        "GET /api/packs/a%2F..%2F..%2Fauth%2Flogout": { status: 404, json: { error: "Modpack nicht gefunden." } },
      },
    );
    for (const id of ["..", ".", ""]) await expect(packs.importSharedPack(id, true), JSON.stringify(id)).rejects.toThrow();
    expect(sent).toEqual([]);
    await expect(packs.importSharedPack("a/../../auth/logout", true)).rejects.toThrow("Modpack nicht gefunden.");
    expect((await packs.importSharedPack("constructor", false)).instance.id).toBe("i-c");
    expect(sent.map((r) => r.path)).toEqual(["/api/packs/a%2F..%2F..%2Fauth%2Flogout", "/api/packs/constructor", "/api/packs/constructor/import"]);
  });
});

describe("accepting an invite", () => {
  const invite: Invite = {
    id: "inv-1",
    from: { username: "Alex" },
    kind: "server",
    address: "127.0.0.1:25565",
    mcVersion: "1.21",
    loader: "vanilla",
    pack: null,
    message: "",
  };
  const created = { ...instance, id: "i-alex", name: "Mit Alex spielen", mcVersion: "1.21", loader: "vanilla", loaderVersion: null };

  it("creates a vanilla instance named after the sender, answers, and starts it with the address to join", async () => {
    const { scripted, sent, session, invites } = await setup(
      { instances_list: () => [instance], instances_create: () => created, instance_launch: () => null },
      { "POST /api/invites/inv-1/respond": { status: 204 } },
    );
    session.updateSession({ invites: [invite] });
    expect(await invites.acceptInvite(invite)).toEqual(created);
    expect(scripted.callsOf("instances_create")).toEqual([
      { input: { name: "Mit Alex spielen", mcVersion: "1.21", loader: "vanilla", loaderVersion: null } },
    ]);
    expect(sent).toEqual([{ method: "POST", path: "/api/invites/inv-1/respond", body: { accept: true } }]);
    expect(session.serviceSession.get().invites).toEqual([]);
    await vi.waitFor(() => expect(scripted.callsOf("instance_launch")).toEqual([{ id: "i-alex", join: "127.0.0.1:25565" }]));
  });

  it("leaves the invite listed and unanswered when its instance cannot be prepared", async () => {
    const cases: Array<[string, Record<string, Reply>, Invite, string]> = [
      ["a mod loader without fitting instance", { instances_list: () => [] }, { ...invite, loader: "fabric" },
        "Du brauchst eine Instanz mit Minecraft 1.21 und fabric. Bitte den Host, das Modpack mitzuschicken."],
      ["a failing creation", { instances_list: () => [], instances_create: () => { throw "Dateifehler: voll"; } }, invite, "Dateifehler: voll"],
      ["a pack that is gone", { instances_list: () => [] }, { ...invite, pack: { id: "p-9", name: "Cozy" } }, "Dieses Modpack wurde entfernt."],
    ];
    for (const [name, replies, received, text] of cases) {
      const { scripted, sent, session, invites } = await setup(replies, {
        "GET /api/packs/p-9": { status: 410, json: { error: "Dieses Modpack wurde entfernt." } },
      });
      session.updateSession({ invites: [received] });
      await expect(invites.acceptInvite(received), name).rejects.toSatisfy(
        (failure: unknown) => (failure instanceof Error ? failure.message : failure) === text,
      );
      expect(sent.filter((r) => r.path.includes("/respond")), name).toEqual([]);
      expect(session.serviceSession.get().invites, name).toEqual([received]);
      expect(scripted.callsOf("instance_launch"), name).toEqual([]);
    }
  });

  it("declines by dropping the invite first and answering no, whatever the service says", async () => {
    const { sent, session, invites } = await setup({}, { "POST /api/invites/inv-1/respond": { status: 500, json: { error: "x" } } });
    session.updateSession({ invites: [invite] });
    await invites.declineInvite(invite);
    expect(session.serviceSession.get().invites).toEqual([]);
    expect(sent).toEqual([{ method: "POST", path: "/api/invites/inv-1/respond", body: { accept: false } }]);
  });
});

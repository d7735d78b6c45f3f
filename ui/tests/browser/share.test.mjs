// The instance page's "Teilen" and "Freunde einladen" against the stand-in service.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { answerQuestion, useBrowser, whenDisabled, whenEnabled } from "./harness.mjs";
import { instance } from "./data.mjs";
import { assertNoViolations, openWithService, password, serviceRequests, signInAs } from "./online.mjs";

const suite = useBrowser();

const survival = instance({});
const oldFabric = instance({ id: "i-old", name: "Alt 1.16", mcVersion: "1.16.5" });
const built = {
  manifest: { format: 1, mcVersion: "1.21.1", loader: "fabric", loaderVersion: "0.16.9", content: [], skipped: ["OptiFine_HD_U_J1.jar"] },
  files: "UEsFBgAAAAAAAAAAAAAAAAAAAAAAAA==",
  filesSize: 22,
};
const seed = { users: [{ username: "Steve", password }, { username: "Alex", online: true }, { username: "Bea" }], friends: [["Steve", "Alex"], ["Steve", "Bea"]] };

async function openInstance(app, name) {
  await app.nav("Instanzen").click();
  await app.page.getByTestId("instance-card").filter({ hasText: name }).click();
  await app.page.getByRole("heading", { level: 1, name, exact: true }).waitFor();
}

const packCalls = async (service) =>
  (await serviceRequests(service)).filter((r) => r.path.startsWith("/api/packs") && r.method !== "GET").map((r) => `${r.method} ${r.path}`);

describe("share dialog", () => {
  it("asks for an account first and leads to the friends page", async () => {
    const { app, close } = await openWithService(suite, { seed, replies: { instances_list: { ok: [survival] } } });
    try {
      const { page } = app;
      await openInstance(app, survival.name);
      await page.getByRole("button", { name: "Teilen", exact: true }).click();
      const dialog = page.getByRole("dialog", { name: "Instanz teilen" });
      await dialog.getByText("Dafür brauchst du ein kostenloses QUARRYTIDE-Konto.").waitFor();
      await dialog.getByRole("button", { name: "Anmelden oder registrieren" }).click();
      await page.getByTestId("service-login").waitFor();
      assert.equal(await dialog.count(), 0);
    } finally {
      await close();
    }
  });

  it("creates the pack, updates it on the second share, and creates a new one after it was deleted", async () => {
    const { app, service, close } = await openWithService(suite, {
      seed,
      replies: { instances_list: { ok: [survival] }, share_build: { ok: built } },
    });
    try {
      const { page } = app;
      await signInAs(app, "Steve");
      await openInstance(app, survival.name);
      const dialog = page.getByRole("dialog", { name: "Instanz teilen" });

      // First share: a blank name goes out as the instance's; the left-out file is listed.
      await page.getByRole("button", { name: "Teilen", exact: true }).click();
      await dialog.getByLabel("Name").fill("   ");
      await dialog.getByRole("button", { name: "Öffentlich" }).click();
      await dialog.getByLabel("Konfigurationsdateien (config/) mitschicken").uncheck();
      await dialog.getByRole("button", { name: "Teilen", exact: true }).click();
      await dialog.getByTestId("skipped-files").getByText("OptiFine_HD_U_J1.jar").waitFor();
      await page.getByTestId("info-text").getByText(`"${survival.name}" ist jetzt geteilt.`).waitFor();
      assert.deepEqual(await app.callsOf("share_build"), [{ id: survival.id, includeConfigs: false }]);
      await dialog.getByRole("button", { name: "Fertig" }).click();
      await dialog.waitFor({ state: "detached" });

      await page.getByRole("button", { name: "Teilen", exact: true }).click();
      await dialog.getByLabel("Name").fill("Mein Survival");
      await dialog.getByRole("button", { name: "Teilen", exact: true }).click();
      await dialog.getByRole("button", { name: "Fertig" }).click();

      const requests = (await serviceRequests(service)).filter((r) => r.path.startsWith("/api/packs") && r.method !== "GET");
      const [created, updated] = requests;
      assert.equal(created.method, "POST");
      assert.deepEqual(created.body, {
        name: survival.name,
        description: "",
        visibility: "public",
        iconUrl: null,
        manifest: built.manifest,
        files: built.files,
      });
      const packId = JSON.parse(await page.evaluate(() => localStorage.getItem("quarrytide.sharedPacks")))[survival.id];
      assert.equal(updated.method, "PATCH");
      assert.equal(updated.path, `/api/packs/${packId}`);
      assert.equal(updated.body.name, "Mein Survival");
      assert.equal(updated.body.visibility, "friends");

      // Stop sharing it from the friends page; sharing again finds it gone and creates anew.
      await app.nav("Freunde").click();
      const section = page.getByTestId("shared-packs");
      await section.getByRole("button", { name: "Meine", exact: true }).click();
      await section.getByTestId("pack-row").filter({ hasText: "Mein Survival" }).getByRole("button", { name: "Löschen" }).click();
      assert.equal(await answerQuestion(page, "Teilen beenden", "Löschen"), '"Mein Survival" nicht mehr teilen?');
      await section.getByText("Du hast noch nichts geteilt.", { exact: false }).waitFor();
      await openInstance(app, survival.name);
      await page.getByRole("button", { name: "Teilen", exact: true }).click();
      await dialog.getByRole("button", { name: "Teilen", exact: true }).click();
      await dialog.getByRole("button", { name: "Fertig" }).click();
      const renewed = JSON.parse(await page.evaluate(() => localStorage.getItem("quarrytide.sharedPacks")))[survival.id];
      assert.notEqual(renewed, packId);
      assert.deepEqual(await packCalls(service), [
        "POST /api/packs",
        `PATCH /api/packs/${packId}`,
        `DELETE /api/packs/${packId}`,
        `PATCH /api/packs/${packId}`,
        "POST /api/packs",
      ]);
      const statuses = (await serviceRequests(service)).filter((r) => r.method === "PATCH").map((r) => r.status);
      assert.deepEqual(statuses, [200, 404]);
      await assertNoViolations(service);
    } finally {
      await close();
    }
  });
});

describe("invite dialog", () => {
  it("waits for the open world's address, then invites the ticked friends with the instance as pack", async () => {
    const { app, service, close } = await openWithService(suite, {
      seed,
      replies: { instances_list: { ok: [survival, oldFabric] }, share_build: { ok: { ...built, manifest: { ...built.manifest, skipped: [] } } } },
    });
    try {
      const { page } = app;
      await signInAs(app, "Steve");
      await openInstance(app, oldFabric.name);
      await page.getByRole("button", { name: "Freunde einladen" }).click();
      const dialog = page.getByRole("dialog", { name: "Freunde einladen" });
      await dialog.getByText("Welten öffnen geht ab Minecraft 1.17 mit Fabric, Quilt, Forge oder NeoForge.").waitFor();
      assert.equal(await dialog.getByRole("button", { name: /Meine Welt/ }).isDisabled(), true);
      await dialog.getByRole("button", { name: "Abbrechen" }).click();

      await openInstance(app, survival.name);
      await page.getByRole("button", { name: "Freunde einladen" }).click();
      assert.equal(await dialog.getByRole("button", { name: /Meine Welt/ }).getAttribute("aria-pressed"), "true");
      // Online friends first.
      assert.deepEqual(await dialog.getByTestId("invite-friends").locator("label").allInnerTexts(), ["Alex", "Bea"]);
      await dialog.getByRole("checkbox", { name: "Alex" }).check();
      const invite = dialog.getByRole("button", { name: "Einladen", exact: true });
      await whenDisabled(invite).waitFor();

      // Neither chat nor a named mob's death can plant an address; the tunnel mod's own line opens the world.
      await app.emit("game-log", { instanceId: survival.id, line: "[CHAT] <Mallory> join evil-host.e4mc.link" });
      await app.emit("game-log", {
        instanceId: survival.id,
        line: "[21:14:08] [Server thread/INFO]: Domain assigned: evil-host.e4mc.link was slain by Steve",
      });
      await app.emit("game-log", { instanceId: survival.id, line: "[21:14:09] [e4mc_minecraft/INFO]: Domain assigned: frosty-owl.e4mc.link" });
      await dialog.getByTestId("world-box").getByText("frosty-owl.e4mc.link").waitFor();
      await dialog.getByPlaceholder("Nachricht (optional)").fill("Komm rein");
      await whenEnabled(invite).click();
      await page.getByTestId("info-text").getByText("Einladung an 1 Freund(e) gesendet.").waitFor();
      await dialog.waitFor({ state: "detached" });

      const sent = await serviceRequests(service);
      const pack = sent.find((r) => r.method === "POST" && r.path === "/api/packs");
      assert.deepEqual({ name: pack.body.name, description: pack.body.description, visibility: pack.body.visibility }, {
        name: survival.name,
        description: "",
        visibility: "friends",
      });
      assert.deepEqual(await app.callsOf("share_build"), [{ id: survival.id, includeConfigs: true }]);
      const users = await service.control.users();
      const alex = users.find((u) => u.username === "Alex");
      const posted = sent.find((r) => r.method === "POST" && r.path === "/api/invites");
      const packId = JSON.parse(await page.evaluate(() => localStorage.getItem("quarrytide.sharedPacks")))[survival.id];
      assert.deepEqual(posted.body, {
        to: [alex.id],
        kind: "world",
        address: "frosty-owl.e4mc.link",
        packId,
        mcVersion: "1.21.1",
        loader: "fabric",
        message: "Komm rein",
      });
      await assertNoViolations(service);
    } finally {
      await close();
    }
  });
});

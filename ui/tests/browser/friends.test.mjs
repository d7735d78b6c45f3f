// The friends page against the stand-in service: signing in, friends and requests with
// live presence, invites as cards and toasts and joining them, and the shared modpacks.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { answerQuestion, saveScreenshot, useBrowser, whenDisabled } from "./harness.mjs";
import { account, instance } from "./data.mjs";
import { assertNoViolations, openWithService, password, serviceRequests, signInAs } from "./online.mjs";

const suite = useBrowser();

/** The user row of that name inside `scope` (the page or a section). */
const row = (scope, name) => {
  const page = typeof scope.page === "function" ? scope.page() : scope;
  return scope.getByTestId("user-row").filter({ has: page.getByText(name, { exact: true }) });
};
const friendsList = (page) => page.getByTestId("friends-list");
const requestsList = (page) => page.getByTestId("friend-requests");
const infoToast = (page) => page.getByTestId("info-text");

describe("friends page", () => {
  it("signs in, answers and sends requests, follows presence and removes a friend", async () => {
    const { app, service, close } = await openWithService(suite, {
      seed: {
        users: [
          { username: "Steve", password },
          { username: "Alex", online: true, activity: { instance: "Create", mcVersion: "1.20.1", loader: "forge", hosting: null } },
          { username: "Bea" },
          { username: "Eve" },
          { username: "Carl", autoAccept: true },
        ],
        friends: [["Steve", "Alex"]],
        requests: [
          ["Bea", "Steve"],
          ["Eve", "Steve"],
        ],
      },
      service: { autoAcceptMs: 300 },
    });
    try {
      const { page } = app;
      await app.nav("Freunde").click();
      // A wrong password shows the service's text in the form, not in the banner.
      const form = page.getByTestId("service-login");
      await form.getByLabel("Name").fill("Steve");
      await form.getByLabel("Passwort", { exact: true }).fill("falsch");
      await form.getByRole("button", { name: "Anmelden", exact: true }).last().click();
      await page.getByTestId("login-error").getByText("Name oder Passwort ist falsch.").waitFor();
      assert.equal(await page.getByRole("alert").count(), 0);

      await signInAs(app, " Steve ");
      const stored = await app.callsOf("social_token_set");
      assert.equal(stored.length, 1);
      assert.match(stored[0].token, /^rt-/);
      const login = (await serviceRequests(service)).filter((r) => r.path === "/api/auth/login").at(-1);
      assert.deepEqual(login.body, { username: "Steve", password });

      await friendsList(page).getByRole("heading", { name: "Freunde (1/1 online)" }).waitFor();
      await row(page, "Alex").getByText("spielt Create (1.20.1 · Forge)").waitFor();
      assert.equal(await row(page, "Alex").getByTestId("status-dot").getAttribute("data-online"), "true");
      await page.getByRole("navigation").getByText("2", { exact: true }).waitFor();

      // Accept one request, decline the other.
      await row(requestsList(page), "Bea").getByRole("button", { name: "Annehmen" }).click();
      await row(friendsList(page), "Bea").waitFor();
      await friendsList(page).getByRole("heading", { name: "Freunde (1/2 online)" }).waitFor();
      await row(requestsList(page), "Eve").getByRole("button", { name: "Ablehnen" }).click();
      await requestsList(page).waitFor({ state: "detached" });
      assert.equal(await page.getByRole("navigation").getByText("2", { exact: true }).count(), 0);

      // A request to someone who accepts a moment later: first pending, then a friend.
      await page.getByLabel("Name eines Freundes").fill("  Carl ");
      await page.getByRole("button", { name: "Hinzufügen" }).click();
      await infoToast(page).getByText("Anfrage an Carl gesendet.").waitFor();
      assert.equal(await page.getByLabel("Name eines Freundes").inputValue(), "");
      await row(friendsList(page), "Carl").waitFor();
      await saveScreenshot(page, "friends-page.png");
      await page.getByLabel("Name eines Freundes").fill("Niemand");
      await page.getByRole("button", { name: "Hinzufügen" }).click();
      await page.getByRole("alert").getByText('Spieler "Niemand" nicht gefunden.').waitFor();

      // Presence arrives over the socket and changes the row at once.
      await service.control.presence({ username: "Alex", online: false });
      await row(friendsList(page), "Alex").getByText("zuletzt heute").waitFor();
      assert.equal(await row(friendsList(page), "Alex").getByTestId("status-dot").getAttribute("data-online"), "false");
      await friendsList(page).getByRole("heading", { name: "Freunde (0/3 online)" }).waitFor();

      // Removing asks first; a cancel sends nothing.
      await row(friendsList(page), "Bea").getByRole("button", { name: "Entfernen" }).click();
      assert.equal(await answerQuestion(page, "Freund entfernen", "Abbrechen"), "Bea als Freund entfernen?");
      await row(friendsList(page), "Bea").getByRole("button", { name: "Entfernen" }).click();
      await answerQuestion(page, "Freund entfernen", "Entfernen");
      await row(friendsList(page), "Bea").waitFor({ state: "detached" });

      const sent = (await serviceRequests(service)).map((r) => `${r.method} ${r.path}`);
      const bea = (await service.control.users()).find((u) => u.username === "Bea");
      assert.deepEqual(
        sent.filter((line) => line.startsWith("DELETE /api/friends/u")),
        [`DELETE /api/friends/${bea.id}`],
      );
      assert.ok(sent.some((line) => /^POST \/api\/friends\/requests\/r\d+\/accept$/.test(line)));
      assert.ok(sent.some((line) => /^DELETE \/api\/friends\/requests\/r\d+$/.test(line)));
      await assertNoViolations(service);
      assert.deepEqual(app.errors, []);
      assert.deepEqual(app.outside, []);
    } finally {
      await close();
    }
  });
});

describe("online account", () => {
  it("links the active Minecraft account, hides the hint for a linked one, and signs out", async () => {
    const active = account({});
    const { app, service, close } = await openWithService(suite, {
      seed: { users: [{ username: "Steve", password }, { username: "Linked", password, mcUuid: active.uuid }] },
      replies: { accounts_list: { ok: [active] } },
    });
    try {
      const { page } = app;
      await signInAs(app, "Steve");
      const hint = page.getByTestId("link-hint");
      await hint.getByText(active.username, { exact: false }).waitFor();
      await hint.getByRole("button", { name: "Verknüpfen" }).click();
      await infoToast(page).getByText(`Minecraft-Konto ${active.username} verknüpft.`).waitFor();
      await hint.waitFor({ state: "detached" });
      const linked = (await serviceRequests(service)).filter((r) => r.path === "/api/me/minecraft");
      assert.deepEqual(linked.map((r) => r.body), [{ uuid: active.uuid, name: active.username }]);

      await page.getByRole("button", { name: "Abmelden" }).click();
      await page.getByTestId("service-login").waitFor();
      assert.deepEqual((await app.callsOf("social_token_set")).at(-1), { token: null });
      await signInAs(app, "Linked");
      await page.getByTestId("friends-list").waitFor();
      assert.equal(await hint.count(), 0);
      await assertNoViolations(service);
    } finally {
      await close();
    }
  });
});

describe("invites", () => {
  const invite = { from: "Alex", to: "Steve", kind: "server", address: "127.0.0.1:25565", mcVersion: "1.21", loader: "vanilla" };
  const played = instance({ id: "i-alex", name: "Mit Alex spielen", mcVersion: "1.21", loader: "vanilla", loaderVersion: null });

  it("shows a toast for an arriving invite, and joining creates the instance and starts it with the address", async () => {
    const { app, service, close } = await openWithService(suite, {
      seed: { users: [{ username: "Steve", password }, { username: "Alex", online: true }], friends: [["Steve", "Alex"]] },
      replies: { instances_create: { hold: true }, instance_launch: { ok: null } },
    });
    try {
      const { page } = app;
      await signInAs(app, "Steve");
      await app.nav("Startseite").click();
      await service.control.invite({ ...invite, message: "Komm rüber!" });
      const toast = page.locator(".fixed").getByTestId("invite-card");
      await toast.getByText("Alex lädt dich auf einen Server ein").waitFor();
      await toast.getByText("127.0.0.1:25565 · 1.21 Vanilla · „Komm rüber!“").waitFor();
      await saveScreenshot(page, "invite-toast.png");

      await toast.getByRole("button", { name: "Beitreten" }).click();
      assert.deepEqual(await app.waitForCalls("instances_create", 1), [
        { input: { name: "Mit Alex spielen", mcVersion: "1.21", loader: "vanilla", loaderVersion: null } },
      ]);
      await app.setReply("instances_list", { ok: [played] });
      await app.release("instances_create", { ok: played });
      await page.getByRole("heading", { level: 1, name: "Mit Alex spielen" }).waitFor();
      assert.deepEqual(await app.waitForCalls("instance_launch", 1), [{ id: "i-alex", join: "127.0.0.1:25565" }]);
      await infoToast(page).getByText("Starte Mit Alex spielen und verbinde mit 127.0.0.1:25565 …").waitFor();
      assert.equal(await toast.count(), 0);
      const answers = (await serviceRequests(service)).filter((r) => r.path.endsWith("/respond"));
      assert.deepEqual(answers.map((r) => r.body), [{ accept: true }]);
      await app.nav("Freunde").click();
      await page.getByText("Keine offenen Einladungen.", { exact: false }).waitFor();
      await assertNoViolations(service);
    } finally {
      await close();
    }
  });

  it("keeps an invite that cannot be joined yet, unanswered, and declines it from the card", async () => {
    const { app, service, close } = await openWithService(suite, {
      seed: {
        users: [{ username: "Steve", password }, { username: "Alex", online: true }],
        friends: [["Steve", "Alex"]],
        invites: [{ ...invite, kind: "world", address: "frosty-owl.e4mc.link", loader: "fabric", mcVersion: "1.21.1" }],
      },
    });
    try {
      const { page } = app;
      await signInAs(app, "Steve");
      const card = page.getByTestId("invite-list").getByTestId("invite-card");
      await card.getByText("Alex lädt dich in eine Welt ein").waitFor();
      await card.getByRole("button", { name: "Beitreten" }).click();
      await page
        .getByRole("alert")
        .getByText("Du brauchst eine Instanz mit Minecraft 1.21.1 und fabric. Bitte den Host, das Modpack mitzuschicken.")
        .waitFor();
      assert.equal(await card.count(), 1);
      assert.equal(await app.callsOf("instances_create").then((c) => c.length), 0);
      assert.deepEqual((await serviceRequests(service)).filter((r) => r.path.endsWith("/respond")), []);

      await card.getByRole("button", { name: "Ablehnen" }).click();
      await card.waitFor({ state: "detached" });
      await page.getByText("Keine offenen Einladungen.", { exact: false }).waitFor();
      const answers = (await serviceRequests(service)).filter((r) => r.path.endsWith("/respond"));
      assert.deepEqual(answers.map((r) => r.body), [{ accept: false }]);
      await assertNoViolations(service);
    } finally {
      await close();
    }
  });
});

describe("invites answered elsewhere", () => {
  const seed = { users: [{ username: "Steve", password }, { username: "Alex", online: true }], friends: [["Steve", "Alex"]] };
  const toasts = (page) => page.locator(".fixed").getByTestId("invite-card");
  const cards = (page) => page.getByTestId("invite-list").getByTestId("invite-card");
  const played = instance({ id: "i-alex", name: "Mit Alex spielen", mcVersion: "1.21", loader: "vanilla", loaderVersion: null });
  const server = (address) => ({ from: "Alex", to: "Steve", kind: "server", address, mcVersion: "1.21", loader: "vanilla" });

  it("an invite answered from the list takes its toast with it", async () => {
    const { app, service, close } = await openWithService(suite, {
      seed,
      replies: { instances_list: { ok: [played] }, instance_launch: { ok: null } },
    });
    try {
      const { page } = app;
      await signInAs(app, "Steve");
      await service.control.invite(server("10.0.0.1:25565"));
      await service.control.invite(server("10.0.0.2:25565"));
      await toasts(page).nth(1).waitFor();
      await cards(page).nth(1).waitFor();

      await cards(page).filter({ hasText: "10.0.0.1" }).getByRole("button", { name: "Ablehnen" }).click();
      await toasts(page).filter({ hasText: "10.0.0.1" }).waitFor({ state: "detached" });
      assert.equal(await toasts(page).filter({ hasText: "10.0.0.2" }).count(), 1);

      await cards(page).filter({ hasText: "10.0.0.2" }).getByRole("button", { name: "Beitreten" }).click();
      await page.getByRole("heading", { level: 1, name: "Mit Alex spielen" }).waitFor();
      assert.equal(await toasts(page).count(), 0);
      const answers = (await serviceRequests(service)).filter((r) => r.path.endsWith("/respond"));
      assert.deepEqual(answers.map((r) => r.body), [{ accept: false }, { accept: true }]);
    } finally {
      await close();
    }
  });

  for (const where of ["toast", "list"]) {
    it(`an invite joined from the ${where} starts the game, but no page opens once the user moved on`, async () => {
      const { app, service, close } = await openWithService(suite, {
        seed,
        replies: { instances_create: { hold: true }, instance_launch: { ok: null } },
      });
      try {
        const { page } = app;
        await signInAs(app, "Steve");
        if (where === "toast") await app.nav("Startseite").click();
        await service.control.invite(server("127.0.0.1:25565"));
        const card = where === "toast" ? toasts(page) : cards(page);
        await card.getByRole("button", { name: "Beitreten" }).click();
        await app.waitForCalls("instances_create", 1);
        await app.nav("Einstellungen").click();
        await app.setReply("instances_list", { ok: [played] });
        await app.release("instances_create", { ok: played });
        await infoToast(page).getByText("Starte Mit Alex spielen und verbinde mit 127.0.0.1:25565 …").waitFor();
        assert.deepEqual(await app.waitForCalls("instance_launch", 1), [{ id: "i-alex", join: "127.0.0.1:25565" }]);
        await page.waitForTimeout(100);
        assert.equal(await page.getByRole("heading", { level: 1, name: "Einstellungen" }).count(), 1);
        assert.equal(await toasts(page).count(), 0);
      } finally {
        await close();
      }
    });
  }
});

describe("shared modpacks", () => {
  // A small zip's first bytes and a few that Base64 must carry exactly.
  const packageBytes = Buffer.from([0x50, 0x4b, 0x03, 0x04, 0x00, 0xff, 0xfe, 0x0d, 0x0a, 0x1a, 0x00, 0x7f]);
  const manifest = { format: 1, mcVersion: "1.21.1", loader: "fabric", loaderVersion: "0.16.9", content: [{}, {}], skipped: [] };
  const installed = instance({ id: "i-cozy", name: "Cozy" });

  it("lists packs by scope, installs one with the served bytes, and offers reporting only on public packs of others", async () => {
    const { app, service, made, close } = await openWithService(suite, {
      seed: {
        users: [{ username: "Steve", password }, { username: "Alex", online: true }, { username: "Fremd" }],
        friends: [["Steve", "Alex"]],
        packs: [
          { owner: "Alex", name: "Cozy", visibility: "friends", manifest, files: packageBytes.toString("base64"), imports: 3 },
          { owner: "Fremd", name: "Weit weg", visibility: "public", manifest },
          { owner: "Steve", name: "Meins", visibility: "public", manifest },
        ],
      },
      replies: { share_import: { ok: { instance: installed, blocked: 0, warnings: [] } }, instances_list: { ok: [installed] } },
    });
    try {
      const { page } = app;
      await signInAs(app, "Steve");
      const section = page.getByTestId("shared-packs");
      const packRow = (name) => section.getByTestId("pack-row").filter({ hasText: name });
      await packRow("Cozy").getByText("von Alex · 1.21.1 Fabric · 2 Inhalte · 3× importiert").waitFor();
      assert.equal(await packRow("Cozy").getByRole("button", { name: "Melden" }).count(), 0);
      await saveScreenshot(page, "shared-packs.png");

      await section.getByRole("button", { name: "Öffentlich", exact: true }).click();
      // Reporting asks for the reason in the page's dialog: a blank one sends nothing, nor does a cancel.
      const report = packRow("Weit weg").getByRole("button", { name: "Melden" });
      await report.click();
      const reason = page.getByRole("dialog", { name: "Modpack melden" });
      await reason.getByText("Warum meldest du dieses Modpack?").waitFor();
      await reason.getByRole("textbox", { name: "Grund" }).fill("   ");
      await whenDisabled(reason.getByRole("button", { name: "Melden" })).waitFor();
      await reason.getByRole("button", { name: "Abbrechen" }).click();
      await reason.waitFor({ state: "detached" });
      await report.click();
      await reason.getByRole("textbox", { name: "Grund" }).fill("Schadsoftware im Paket");
      await reason.getByRole("textbox", { name: "Grund" }).press("Enter");
      await infoToast(page).getByText("Danke, wir schauen es uns an.").waitFor();
      assert.deepEqual(await service.control.reports(), [{ packId: made.packs[1], by: "Steve", reason: "Schadsoftware im Paket" }]);
      // The user's own public pack is listed among the public ones, but not for reporting.
      await packRow("Meins").getByText("von dir", { exact: false }).waitFor();
      assert.equal(await packRow("Meins").getByRole("button", { name: "Melden" }).count(), 0);
      await section.getByRole("button", { name: "Meine", exact: true }).click();
      await packRow("Meins").getByText("von dir", { exact: false }).waitFor();
      assert.equal(await packRow("Meins").getByRole("button", { name: "Melden" }).count(), 0);
      await packRow("Meins").getByRole("button", { name: "Nur für Freunde" }).click();
      await packRow("Meins").getByRole("button", { name: "Öffentlich machen" }).waitFor();

      await section.getByRole("button", { name: "Von Freunden", exact: true }).click();
      await packRow("Cozy").getByRole("button", { name: "Installieren" }).click();
      await page.getByRole("heading", { level: 1, name: "Cozy" }).waitFor();
      const [imported] = await app.callsOf("share_import");
      assert.deepEqual(Buffer.from(imported.files, "base64"), packageBytes);
      assert.deepEqual(imported.manifest, manifest);
      assert.equal(imported.name, "Cozy");
      const sent = (await serviceRequests(service)).map((r) => `${r.method} ${r.path}${r.query}`);
      const [cozy, , mine] = made.packs;
      assert.ok(sent.includes(`PATCH /api/packs/${mine}`), sent.join("\n"));
      assert.deepEqual(sent.slice(-3), [`GET /api/packs/${cozy}`, `GET /api/packs/${cozy}/files`, `POST /api/packs/${cozy}/import`]);
      await assertNoViolations(service);
    } finally {
      await close();
    }
  });

  it("a pack whose install ends after the friends page was left only says it is ready", async () => {
    const { app, close } = await openWithService(suite, {
      seed: {
        users: [{ username: "Steve", password }, { username: "Alex", online: true }],
        friends: [["Steve", "Alex"]],
        packs: [{ owner: "Alex", name: "Cozy", visibility: "friends", manifest }],
      },
      replies: { share_import: { hold: true }, instances_list: { ok: [installed] } },
    });
    try {
      const { page } = app;
      await signInAs(app, "Steve");
      await page.getByTestId("pack-row").filter({ hasText: "Cozy" }).getByRole("button", { name: "Installieren" }).click();
      await app.waitForCalls("share_import", 1);
      await app.nav("Konten").click();
      await app.release("share_import", { ok: { instance: installed, blocked: 0, warnings: [] } });
      await infoToast(page).getByText('Modpack "Cozy" ist bereit.').waitFor();
      await page.waitForTimeout(100);
      assert.equal(await page.getByRole("heading", { level: 1, name: "Konten" }).count(), 1);
    } finally {
      await close();
    }
  });
});

import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { useBrowser } from "./harness.mjs";

const labels = ["Startseite", "Instanzen", "Entdecken", "Freunde", "Skins", "Konten", "Einstellungen"];
const steve = {
  uuid: "069a79f444e94726a5befca90e38aaf5",
  username: "Steve_Builder",
  skinUrl: null,
  mcTokenExpiresAt: 0,
  addedAt: 1,
  lastUsedAt: null,
  active: true,
  demo: false,
};

const suite = useBrowser();

async function activeEntries(app) {
  return app.page.locator('nav button[aria-current="page"]').allInnerTexts();
}

describe("frame and sidebar", () => {
  it("starts the live store and loads the application data once, with no request leaving the machine", async () => {
    const app = await suite.open();
    try {
      const { page } = app;
      assert.equal(await page.title(), "QUARRYTIDE");
      assert.equal(await page.locator("html").getAttribute("lang"), "de");
      await page.getByText("Nicht angemeldet").waitFor();
      assert.deepEqual(await app.listens(), ["game-log", "game-state", "install-progress", "blocked-files", "instances-changed"]);
      const commands = (await app.calls()).map((call) => call.cmd).sort();
      assert.deepEqual(commands, ["accounts_list", "app_info", "blocked_list", "instance_busy", "instances_list"]);
      assert.deepEqual(
        (await page.getByRole("navigation").getByRole("button").allInnerTexts()).map((text) => text.trim()),
        labels,
      );
      assert.deepEqual(await activeEntries(app), ["Startseite"]);
      assert.equal(await page.locator("aside").getByText("QUARRYTIDE", { exact: true }).count(), 1);
      await page.getByText("Jetzt anmelden").waitFor();
      assert.deepEqual(app.outside, []);
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });

  it("highlights the entry of the page shown and loads the skins module on its first visit only", async () => {
    const app = await suite.open();
    try {
      const { page } = app;
      const skinsScript = () => suite.server.requests.filter((path) => /^\/assets\/Skins-[\w-]{8}\.js$/.test(path)).length;
      const before = skinsScript();
      for (const label of ["Instanzen", "Entdecken", "Freunde", "Konten", "Einstellungen", "Startseite"]) {
        await app.nav(label).click();
        assert.deepEqual(await activeEntries(app), [label]);
        // The home page's heading is the welcome panel's product name.
        await page.getByRole("heading", { level: 1, name: label === "Startseite" ? "QUARRYTIDE" : label }).waitFor();
      }
      assert.equal(skinsScript(), before, "skins script fetched before the page was shown");

      // Hold the skins script back to see the loading line.
      let releaseScript;
      const scriptHeld = new Promise((release) => (releaseScript = release));
      await page.route(/\/assets\/Skins-[\w-]{8}\.js$/, async (route) => {
        await scriptHeld;
        await route.continue();
      });
      await app.nav("Skins").click();
      await page.getByText("Lädt …").waitFor();
      assert.deepEqual(await activeEntries(app), ["Skins"]);
      releaseScript();
      await page.getByRole("heading", { level: 1, name: "Skins" }).waitFor();
      assert.equal(await page.getByText("Lädt …").count(), 0);

      await app.nav("Startseite").click();
      await app.nav("Skins").click();
      assert.equal(await page.getByText("Lädt …").count(), 0);
      await page.getByRole("heading", { level: 1, name: "Skins" }).waitFor();
      assert.equal(skinsScript(), before + 1);
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });

  it("shows the active account at the bottom of the sidebar and opens the accounts page from it", async () => {
    const other = { ...steve, uuid: "ffffffffffffffffffffffffffffffff", username: "Alex", active: false };
    const app = await suite.open({ replies: { accounts_list: { ok: [other, steve] } } });
    try {
      const { page } = app;
      const button = page.getByTestId("account-button");
      await button.getByText("Steve_Builder").waitFor();
      await button.getByText("Konto wechseln").waitFor();
      // The head comes from the avatar service; it cannot be reached here, so the initial stands in.
      await button.getByTestId("player-head-fallback").getByText("S", { exact: true }).waitFor();
      assert.equal(await button.locator("img").count(), 0);
      assert.ok(app.outside.some((url) => new RegExp(`^https://[^/]+/avatar/${steve.uuid}/40$`).test(url)), app.outside.join());
      await button.click();
      assert.deepEqual(await activeEntries(app), ["Konten"]);
      // Head images are the only outside addresses the pages ask for.
      assert.ok(app.outside.every((url) => /^https:\/\/[^/]+\/avatar\/[0-9a-f]{32}\/\d+$/.test(url)), app.outside.join());
    } finally {
      await app.close();
    }

    const demo = await suite.open({ replies: { accounts_list: { ok: [{ ...steve, username: "Player", demo: true }] } } });
    try {
      await demo.page.getByTestId("account-button").getByText("Demo-Modus").waitFor();
    } finally {
      await demo.close();
    }
  });
});

describe("error banner", () => {
  it("shows a failed start-up call, stays without a timer, and is replaced by the next error", async () => {
    const app = await suite.open({
      clockAt: new Date("2025-06-15T10:00:00Z"),
      replies: { accounts_list: { err: "Command accounts_list not found" } },
    });
    try {
      const { page } = app;
      const banner = page.getByRole("alert");
      await banner.getByText("Command accounts_list not found").waitFor();
      await page.clock.pauseAt(new Date("2025-06-15T10:01:00Z"));
      await page.clock.runFor(10 * 60_000);
      assert.equal(await banner.getByTestId("error-text").innerText(), "Command accounts_list not found");

      // An error carried by a game event replaces it; its line breaks are kept.
      await app.emit("game-state", {
        instanceId: "i1",
        state: "stopped",
        exitCode: null,
        error: "Netzwerkfehler: Zeitüberschreitung\nDatei nicht gefunden.",
      });
      await page.clock.runFor(50);
      await banner.getByText("Zeitüberschreitung").waitFor();
      assert.equal(await page.getByRole("alert").count(), 1);
      assert.equal(
        await banner.getByTestId("error-text").innerText(),
        "Netzwerkfehler: Zeitüberschreitung\nDatei nicht gefunden.",
      );
      const box = await banner.boundingBox();
      assert.ok(box.height > 60, "two lines expected");

      // The banner's text can be selected; the rest of the interface cannot.
      const userSelect = (locator) => locator.evaluate((element) => getComputedStyle(element).userSelect);
      assert.equal(await userSelect(banner.getByTestId("error-text")), "text");
      assert.equal(await userSelect(page.getByRole("navigation")), "none");
      assert.equal(await userSelect(page.locator("main")), "none");

      await banner.getByRole("button", { name: "Schließen" }).click();
      await page.clock.runFor(50);
      assert.equal(await page.getByRole("alert").count(), 0);
    } finally {
      await app.close();
    }
  });
});

describe("info toast", () => {
  it("shows a text at the bottom centre for 6 s, restarting with a new text, and closes on demand", async () => {
    const app = await suite.open({ clockAt: new Date("2025-06-15T10:00:00Z") });
    try {
      const { page } = app;
      await page.clock.pauseAt(new Date("2025-06-15T10:01:00Z"));
      const toast = page.getByRole("status");

      await app.showInfo("Instanz erstellt.");
      await page.clock.runFor(50);
      await toast.getByText("Instanz erstellt.").waitFor();
      await toast.evaluate((element) => Promise.all(element.getAnimations().map((animation) => animation.finished)));
      const box = await toast.boundingBox();
      assert.ok(Math.abs(box.x + box.width / 2 - 600) <= 1, "centred in the window");
      assert.ok(Math.abs(760 - (box.y + box.height) - 20) <= 1, "20 px above the bottom");

      await page.clock.runFor(3000);
      await app.showInfo("Modpack installiert.");
      await page.clock.runFor(5900);
      assert.equal(await toast.getByTestId("info-text").innerText(), "Modpack installiert.");
      await page.clock.runFor(200);
      assert.equal(await page.getByRole("status").count(), 0);

      await app.showInfo("Noch eine Meldung.");
      await page.clock.runFor(50);
      await toast.getByRole("button", { name: "Schließen" }).click();
      await page.clock.runFor(50);
      assert.equal(await page.getByRole("status").count(), 0);
      // The cancelled timer must not clear a later toast early.
      await app.showInfo("Spätere Meldung.");
      await page.clock.runFor(5000);
      assert.equal(await toast.getByTestId("info-text").innerText(), "Spätere Meldung.");
    } finally {
      await app.close();
    }
  });
});

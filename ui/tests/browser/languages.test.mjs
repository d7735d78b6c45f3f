import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { buildWithLanguages, launchBrowser, openApp, saveScreenshot, serveDist } from "./harness.mjs";
import { instances } from "./data.mjs";

// A language dropped in by a translator: its file name is no locale tag, and it names none.
const brazilian = JSON.stringify({ _meta: { name: "Português (Brasil)" }, Startseite: "Início", Instanzen: "Instâncias" });

const suite = { build: null, server: null, browser: null };
before(async () => {
  suite.build = await buildWithLanguages({ "pt_BR.json": brazilian });
  suite.server = await serveDist(suite.build.dist);
  suite.browser = await launchBrowser();
});
after(async () => {
  await suite.browser?.close();
  await suite.server?.close();
  await suite.build?.remove();
});

/** Stores a language choice before the first load only, as an earlier start would have. */
const storedLanguage = (id) => (page) =>
  page.addInitScript((choice) => {
    if (sessionStorage.getItem("stored") !== null) return;
    sessionStorage.setItem("stored", "1");
    localStorage.setItem("quarrytide.lang", choice);
  }, id);

describe("a language whose locale tag is not valid", () => {
  it("keeps its texts and formats dates and numbers in US English", async () => {
    const app = await openApp(suite.browser, suite.server, {
      replies: { instances_list: { ok: instances } },
      beforeLoad: storedLanguage("pt_BR"),
    });
    try {
      const { page } = app;
      await app.nav("Início").waitFor();
      assert.equal(await page.evaluate(() => document.documentElement.lang), "pt_BR");
      const card = page.locator('[data-testid="instance-card"]').filter({ hasText: "Survival 1.21" });
      // Texts the file lacks come in English.
      assert.match(await card.innerText(), /Last played:\s+\d{2}\/\d{2}\/\d{4}, \d{2}:\d{2} (AM|PM)/);
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });
});

describe("a failure while drawing the page", () => {
  it("shows what failed instead of a blank window, and reloads or resets the language from there", async () => {
    const app = await openApp(suite.browser, suite.server, {
      locale: "de-DE",
      awaitNavigation: false,
      beforeLoad: async (page) => {
        await storedLanguage("en")(page);
        // The first two starts get a broken instance list, the third a good one.
        await page.addInitScript((good) => {
          const start = Number(sessionStorage.getItem("starts") ?? "0") + 1;
          sessionStorage.setItem("starts", String(start));
          window.__bridge.replies.instances_list = { ok: start <= 2 ? null : good };
        }, instances);
      },
    });
    try {
      const { page } = app;
      const failure = page.getByRole("alert").filter({ hasText: "Something went wrong" });
      await failure.waitFor();
      assert.match(await failure.innerText(), /TypeError/);
      await saveScreenshot(page, "page-failure.png");

      await failure.getByRole("button", { name: "Reload" }).click();
      await page.waitForFunction(() => sessionStorage.getItem("starts") === "2");
      await failure.waitFor();
      assert.equal(await page.evaluate(() => localStorage.getItem("quarrytide.lang")), "en");

      await failure.getByRole("button", { name: "Reset language" }).click();
      await page.getByRole("navigation").getByRole("button", { name: "Startseite", exact: true }).waitFor();
      assert.equal(await page.evaluate(() => localStorage.getItem("quarrytide.lang")), null);
      assert.equal(await page.evaluate(() => sessionStorage.getItem("starts")), "3");
      await page.locator('[data-testid="instance-card"]').filter({ hasText: "Survival 1.21" }).waitFor();
    } finally {
      await app.close();
    }
  });
});

// Text fits: at 960, 1366 and 1920 px wide, in German and in English, with the fonts
// Debian ships (the page asks for Inter; DejaVu Sans, wider, stands in), no label
// overflows its box. A name cut with an ellipsis is allowed when its full text is its
// title (shown on hover).
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { saveScreenshot, useBrowser } from "./harness.mjs";
import { account, instance, instances } from "./data.mjs";
import { openWithService, password } from "./online.mjs";
import { library as skinLibrary, skinProfile } from "./skinData.mjs";

const suite = useBrowser();

const longName = "Create: Above and Beyond – Expertenmodus mit Technik, Magie und 250 Mods";
const library = [
  instance({ id: "i-long", name: longName, mcVersion: "1.20.1", loader: "neoforge", loaderVersion: "47.1.106" }),
  instance({ id: "i-word", name: "Technikwelt".repeat(6) }),
  ...instances,
];
const failingUrl =
  "https://login.microsoftonline.com/consumers/oauth2/v2.0/devicecode?client_id=00000000-0000-0000-0000-000000000000&scope=XboxLive.signin%20offline_access";

// Runs in the page: every box whose content is wider than the box, unless the box
// scrolls on purpose or cuts its text with an ellipsis and shows it in full as its title.
function overflowingLabels() {
  const found = [];
  for (const element of document.querySelectorAll("body *")) {
    if (element.closest("svg") || element.getClientRects().length === 0) continue;
    const style = getComputedStyle(element);
    if (style.display === "inline" || style.display === "contents") continue;
    const text = element.textContent.trim();
    const titled = element.closest("[title]")?.getAttribute("title") === text;
    const cut = style.textOverflow === "ellipsis" && style.overflowX !== "visible";
    // A text that may be cut needs its title even where it fits: another font may be wider.
    if (cut && !titled) found.push(`${element.tagName.toLowerCase()} "${text.slice(0, 60)}" cut without its title`);
    if (element.scrollWidth <= element.clientWidth + 1 || cut) continue;
    if (["auto", "scroll"].includes(style.overflowX) && element.tagName !== "MAIN") continue;
    // A box that hides what overflows it on purpose (a decoration drawn past its edge).
    if (["hidden", "clip"].includes(style.overflowX)) continue;
    found.push(`${element.tagName.toLowerCase()} "${text.slice(0, 60)}" ${element.scrollWidth} > ${element.clientWidth}`);
  }
  return found;
}

const languages = [
  { locale: "de-DE", nav: ["Startseite", "Instanzen", "Konten", "Einstellungen", "Freunde"], signIn: "Konto hinzufügen" },
  { locale: "en-US", nav: ["Home", "Instances", "Accounts", "Settings", "Friends"], signIn: "Add account" },
];

// The online service with everything the friends page can show: requests both ways,
// friends playing with long instance names, invites with pack and message, and packs of
// every kind; the active account is not linked yet, so the link hint shows too.
const manifest = { format: 1, mcVersion: "1.20.1", loader: "neoforge", loaderVersion: "47.1.106", content: [{}, {}, {}], skipped: [] };
const friendsSeed = {
  users: [
    { username: "Steve", password },
    { username: "Alexandra_Minerva", online: true, activity: { instance: longName, mcVersion: "1.20.1", loader: "neoforge", hosting: null } },
    { username: "Bea" },
    { username: "Konstantinopel_1" },
    { username: "Zacharias_Weber" },
  ],
  friends: [
    ["Steve", "Alexandra_Minerva"],
    ["Steve", "Bea"],
  ],
  requests: [
    ["Konstantinopel_1", "Steve"],
    ["Steve", "Zacharias_Weber"],
  ],
  invites: [
    { from: "Alexandra_Minerva", to: "Steve", kind: "server", address: "mc.sehr-lange-serveradresse.example.org:25565", mcVersion: "1.20.1", loader: "neoforge", message: "Komm rüber, wir bauen die große Brücke!" },
  ],
  packs: [
    { owner: "Alexandra_Minerva", name: longName, visibility: "friends", manifest, imports: 1234 },
    { owner: "Bea", name: "Technikwelt".repeat(4), visibility: "public", manifest, removed: true },
    { owner: "Steve", name: "Meine Welt mit Freunden", visibility: "public", manifest },
  ],
};
const widths = [960, 1366, 1920];

describe("text fits", () => {
  for (const language of languages) {
    it(`no label overflows at ${widths.join(", ")} px in ${language.locale}`, async () => {
      const { app, close } = await openWithService(suite, {
        locale: language.locale,
        seed: friendsSeed,
        replies: {
          instances_list: { ok: library },
          accounts_list: { ok: [account({})] },
          auth_start_login: { err: `Netzwerkfehler: ${failingUrl} ist nicht erreichbar.` },
          auth_cancel_login: { ok: null },
        },
      });
      const [home, instancesLabel, accountsLabel, settingsLabel, friendsLabel] = language.nav;
      const failures = [];
      try {
        const { page } = app;
        await page.waitForFunction(() => window.__bridge.hooks?.serviceLogin !== undefined);
        await page.evaluate((secret) => window.__bridge.hooks.serviceLogin("Steve", secret), password);
        const check = async (where) => {
          for (const entry of await page.evaluate(overflowingLabels)) failures.push(`${where}: ${entry}`);
        };
        for (const width of widths) {
          await page.setViewportSize({ width, height: 800 });
          await app.nav(home).click();
          await page.getByRole("heading", { level: 1 }).first().waitFor();
          await check(`${width} home`);
          if (width === 960 && language.locale === "de-DE") await saveScreenshot(page, "sidebar-de-960.png");

          await app.nav(instancesLabel).click();
          await page.getByTestId("instance-card").first().waitFor();
          await check(`${width} instances`);

          await page.locator('[data-testid="instance-card"]').first().click();
          await page.getByTestId("instance-header").waitFor();
          await check(`${width} instance`);

          await app.nav(accountsLabel).click();
          await page.getByRole("heading", { level: 1 }).first().waitFor();
          await check(`${width} accounts`);

          await app.nav(settingsLabel).click();
          await page.getByRole("heading", { level: 1 }).first().waitFor();
          await check(`${width} settings`);

          // Its badge counts the request and the invite.
          await page.getByRole("navigation").getByRole("button", { name: `${friendsLabel} 2`, exact: true }).click();
          await page.getByTestId("link-hint").waitFor();
          await page.getByTestId("invite-card").waitFor();
          await page.getByTestId("pack-row").first().waitFor();
          await check(`${width} friends`);
          if (width === 960) await saveScreenshot(page, `friends-${language.locale.slice(0, 2)}-960.png`);

          await app.nav(accountsLabel).click();
          await page.getByRole("main").getByRole("button", { name: language.signIn }).click();
          const dialog = page.getByRole("dialog");
          await dialog.getByTestId("sign-in-error").waitFor();
          await check(`${width} sign-in error`);
          await page.keyboard.press("Escape");
          await dialog.waitFor({ state: "detached" });
        }
        assert.deepEqual(failures, []);
      } finally {
        await close();
      }
    });
  }

  it("shows the full name on hover wherever a name is cut", async () => {
    const app = await suite.open({ replies: { instances_list: { ok: library } } });
    try {
      const { page } = app;
      await page.setViewportSize({ width: 960, height: 800 });
      await app.nav("Instanzen").click();
      const card = page.getByTestId("instance-card").filter({ hasText: "Create: Above and Beyond – " });
      await card.waitFor();
      assert.equal(await card.getByText(longName).getAttribute("title"), longName);
      await card.click();
      assert.equal(await page.getByRole("heading", { level: 1 }).getAttribute("title"), longName);
    } finally {
      await app.close();
    }
  });
});

// Runs in the page (as window.__shownRect): the part of an element a user can see, inside the window and every
// box around it that clips (scroll areas), or null when none of it shows.
function shownRect(element) {
  let { left, top, right, bottom } = element.getBoundingClientRect();
  right = Math.min(right, innerWidth);
  bottom = Math.min(bottom, innerHeight);
  left = Math.max(left, 0);
  top = Math.max(top, 0);
  for (let box = element.parentElement; box; box = box.parentElement) {
    const style = getComputedStyle(box);
    if (style.overflowX === "visible" && style.overflowY === "visible") continue;
    const clip = box.getBoundingClientRect();
    left = Math.max(left, clip.left);
    top = Math.max(top, clip.top);
    right = Math.min(right, clip.right);
    bottom = Math.min(bottom, clip.bottom);
  }
  return right - left >= 1 && bottom - top >= 1 ? { left, top, right, bottom } : null;
}

// Runs in the page: the controls a toast (the info toast, the invite toasts) lies over,
// at the page's scroll positions as they are. A control scrolled out of sight is not
// covered; one in sight must be clear.
function controlsUnderToasts() {
  const toasts = [
    ...[...document.querySelectorAll('[data-testid="info-text"]')].map((text) => text.closest('[role="status"]')),
    ...[...document.querySelectorAll('[data-testid="invite-card"]')].filter((card) => card.closest(".fixed")),
  ];
  if (toasts.length === 0) return ["no toast"];
  const found = [];
  const controls = 'button, a[href], input, select, textarea, [role="button"], [role="listitem"], [tabindex]:not([tabindex="-1"])';
  for (const control of document.querySelectorAll(controls)) {
    if (toasts.some((toast) => toast.contains(control)) || control.getClientRects().length === 0) continue;
    if (getComputedStyle(control).visibility === "hidden") continue;
    const shown = window.__shownRect(control);
    if (!shown) continue;
    for (const toast of toasts) {
      const over = toast.getBoundingClientRect();
      const clear = shown.right <= over.left || shown.left >= over.right || shown.bottom <= over.top || shown.top >= over.bottom;
      if (!clear) found.push(`${control.tagName.toLowerCase()} "${(control.getAttribute("aria-label") ?? control.textContent).trim().slice(0, 40)}"`);
    }
  }
  return found;
}

/**
 * The controls under a toast, with each scroll area at its start or its end, once the
 * toasts stand still and the page has taken them in: their entry animations run out, and
 * the page may take its time to make room (waited for, bounded); what is covered then,
 * scrolled as asked, is the answer.
 */
async function coveredControls(page, end) {
  await page.evaluate(`window.__shownRect = ${shownRect.toString()}; window.__controlsUnderToasts = ${controlsUnderToasts.toString()}`);
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((animation) => animation.effect?.target?.closest?.('[role="status"], .fixed'))
        .map((animation) => animation.finished.catch(() => {})),
    ),
  );
  await page.waitForFunction(() => window.__controlsUnderToasts().length === 0, null, { timeout: 5000 }).catch(() => {});
  await scrollAreas(page, end);
  return page.evaluate(() => window.__controlsUnderToasts());
}

/** Scrolls each scroll area to its start or its end (main, and the instance page's tab area). */
function scrollAreas(page, where) {
  return page.evaluate((end) => {
    for (const box of document.querySelectorAll("main, [data-testid='tab-area']")) box.scrollTop = end ? box.scrollHeight : 0;
  }, where === "end");
}

const offlineAddress =
  "https://api.minecraftservices.com/minecraft/profile/lookup/bulk/byname?names=Steve_Der_Baumeister_Mit_Sehr_Langem_Namen&nocache=1";

describe("at 960 × 760", () => {
  const labels = {
    "de-DE": { history: "Log-Verlauf", settings: "Einstellungen", save: "Speichern", search: "Suchen …", retry: "Erneut versuchen" },
    "en-US": { history: "Log history", settings: "Settings", save: "Save", search: "Search …", retry: "Try again" },
  };
  const logs = [{ name: "2025-06-15_10-00-00.log", size: 40960, modified: 1750000000 }];
  const savedLog = ["[10:00:00] [main/INFO]: Loading Minecraft", "[QUARRYTIDE] Spiel beendet (Code 0)"].join("\n");
  const toastText = `Modpack "${longName}" ist bereit.`;

  for (const language of languages) {
    it(`in ${language.locale}: search fields keep their room, long words wrap, Save is in sight and the info toast covers no control`, async () => {
      const words = labels[language.locale];
      const app = await suite.open({
        locale: language.locale,
        replies: {
          instances_list: { ok: library },
          accounts_list: { ok: [account({})] },
          logs_list: { ok: logs },
          logs_read: { ok: savedLog },
          skins_list: { ok: skinLibrary },
          skins_profile: { err: `Netzwerkfehler: Could not resolve host: api.minecraftservices.com (${offlineAddress})` },
        },
      });
      const failures = [];
      try {
        const { page } = app;
        await page.setViewportSize({ width: 960, height: 760 });
        await page.evaluate(`window.__shownRect = ${shownRect.toString()}`);
        const check = async (where) => {
          for (const entry of await page.evaluate(overflowingLabels)) failures.push(`${where}: ${entry}`);
        };
        const toastCovers = async (where) => {
          for (const end of ["start", "end"]) {
            // Shown anew for each look: the toast goes by itself after a few seconds.
            await app.showInfo(toastText);
            await page.getByTestId("info-text").waitFor();
            for (const entry of await coveredControls(page, end)) failures.push(`${where} (${end}): toast covers ${entry}`);
          }
          await scrollAreas(page, "start");
        };

        // The skins page offline: the error with its long address stays in its box.
        await app.nav("Skins").click();
        await page.getByTestId("skins-page").waitFor();
        const offline = page.getByRole("status").filter({ hasText: offlineAddress });
        await offline.waitFor();
        await check("skins offline");
        await app.setReply("skins_profile", { ok: skinProfile() });
        await offline.getByRole("button", { name: words.retry }).click();
        await page.getByTestId("tile-cape").first().waitFor();
        await toastCovers("skins");

        // The instance page: the log history's search, the settings' Save button.
        await app.nav(language.nav[1]).click();
        await page.getByTestId("instance-card").filter({ hasText: "Survival 1.21" }).click();
        await page.getByTestId("instance-header").waitFor();
        const tab = (name) => page.getByRole("main").getByRole("button", { name, exact: true });
        await tab(words.history).click();
        const search = page.getByRole("main").getByRole("searchbox", { name: words.search });
        await search.waitFor();
        await page.getByTestId("console-lines").getByText("Loading Minecraft").waitFor();
        const field = await search.evaluate((input) => {
          const context = document.createElement("canvas").getContext("2d");
          context.font = getComputedStyle(input).font;
          return { width: input.clientWidth, placeholder: Math.ceil(context.measureText(input.placeholder).width) };
        });
        if (field.width < Math.max(field.placeholder, 120))
          failures.push(`log history: search field ${field.width} px for a ${field.placeholder} px placeholder`);
        await check("log history");
        await toastCovers("log history");

        await tab(words.settings).click();
        const save = page.getByRole("main").getByRole("button", { name: words.save, exact: true });
        await save.waitFor();
        const [whole, shown] = await save.evaluate((button) => {
          const r = button.getBoundingClientRect();
          return [{ left: r.left, top: r.top, right: r.right, bottom: r.bottom }, window.__shownRect(button)];
        });
        if (JSON.stringify(shown) !== JSON.stringify(whole))
          failures.push(`instance settings: Save ${JSON.stringify(whole)} shows only ${JSON.stringify(shown)} without scrolling`);
        await check("instance settings");
        await toastCovers("instance settings");
        if (language.locale === "en-US") await saveScreenshot(page, "instance-settings-en-960x760.png");

        assert.deepEqual(failures, []);
      } finally {
        await app.close();
      }
    });
  }
});

describe("invite toasts at 960 × 760", () => {
  const server = (address) => ({ from: "Alexandra_Minerva", to: "Steve", kind: "server", address, mcVersion: "1.20.1", loader: "neoforge" });
  for (const language of languages) {
    it(`in ${language.locale}: the pages end above the invite toasts`, async () => {
      const { app, service, close } = await openWithService(suite, {
        locale: language.locale,
        seed: { users: [{ username: "Steve", password }, { username: "Alexandra_Minerva", online: true }], friends: [["Steve", "Alexandra_Minerva"]] },
        replies: { instances_list: { ok: library } },
      });
      const failures = [];
      try {
        const { page } = app;
        await page.setViewportSize({ width: 960, height: 760 });
        await page.waitForFunction(() => window.__bridge.hooks?.serviceLogin !== undefined);
        await page.evaluate((secret) => window.__bridge.hooks.serviceLogin("Steve", secret), password);
        await service.control.invite(server("10.0.0.1:25565"));
        await service.control.invite(server("10.0.0.2:25565"));
        await page.locator(".fixed").getByTestId("invite-card").nth(1).waitFor();
        for (const [label, ready] of [
          [language.nav[0], page.getByRole("heading", { level: 1 }).first()],
          [language.nav[1], page.getByTestId("instance-card").first()],
        ]) {
          await app.nav(label).click();
          await ready.waitFor();
          for (const end of ["start", "end"]) {
            for (const entry of await coveredControls(page, end)) failures.push(`${label} (${end}): a toast covers ${entry}`);
          }
        }
        assert.deepEqual(failures, []);
      } finally {
        await close();
      }
    });
  }
});

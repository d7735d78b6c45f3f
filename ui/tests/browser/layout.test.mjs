// Text fits: at 960, 1366 and 1920 px wide, in German and in English, with the fonts
// Debian ships (the page asks for Inter; DejaVu Sans, wider, stands in), no label
// overflows its box. A name cut with an ellipsis is allowed when its full text is its
// title (shown on hover).
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { saveScreenshot, useBrowser } from "./harness.mjs";
import { account, instance, instances } from "./data.mjs";
import { openWithService, password } from "./online.mjs";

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

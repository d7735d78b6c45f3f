// The online service in the real window, against the real back end, on a German
// desktop: a player registers, adds the seeded friend "Alex" and sees them online,
// accepts Alex's invite onto a server (vanilla, no pack), which makes the instance
// "Mit Alex spielen" and starts the game stand-in with the invite's address to join;
// then shares an instance as a public pack, and a second player imports it as an
// instance of their own.
//
// Every service is a loopback stand-in: quarrytide-mocks for sign-in, game files and
// Java, and the online service stand-in of the front end's tests, whose address the
// window gets as apiUrl (QUARRYTIDE_API_URL, the way scripts/start.sh --mocks hands it).
//
// Environment (set by run.sh): QT_E2E_BINARY, QT_E2E_MOCKS, QT_E2E_ARTIFACTS,
// DISPLAY and a D-Bus session with an unlocked Secret Service.
import { before, after } from "node:test";
import assert from "node:assert/strict";
import { startService } from "../../ui/tests/service/server.mjs";
import { button, consoleLine, field, heading, literal, nav, openWindowWithMocks, recorder, signIn, testId } from "./player.mjs";

const artifacts = process.env.QT_E2E_ARTIFACTS;
const PASSWORD = "geheim-1234";
const ADDRESS = "127.0.0.1:25565";
// The Minecraft version whose files the stand-ins serve.
const VERSION = "1.21.11";
const SHARED = "Mit Freunden";

let window, s, service;

const { screenshot, step } = recorder(() => s, artifacts, "e2e-online");

const toast = (text) => `//*[@role='status']//*[contains(normalize-space(.), ${literal(text)})]`;
const noError = async () => assert.equal(await s.find("//*[@role='alert']"), null, "no error banner");
const userRow = (name) => `${testId("user-row")}[.//p[normalize-space(.)=${literal(name)}]]`;
const loginForm = testId("service-login");
const packRow = (name) => `${testId("pack-row")}[contains(., ${literal(name)})]`;
const packScope = (label) => `${testId("shared-packs")}${button(label)}`;

// Registers a new account of the online service through the friends page's form.
async function register(name) {
  await s.click(nav("Freunde"));
  await s.click(`${loginForm}${button("Registrieren")}`);
  await s.type(`${loginForm}${field("Name")}`, name);
  await s.type(`${loginForm}${field("Passwort")}`, PASSWORD);
  await s.type(`${loginForm}${field("Passwort wiederholen")}`, PASSWORD);
  await s.click(`${loginForm}${button("Konto erstellen")}`);
  await s.element(`${testId("service-user")}[normalize-space(.)=${literal(name)}]`, 30_000);
}

before(async () => {
  service = await startService({ autoAcceptMs: 500, lifetimeMs: 9 * 60_000 });
  await service.control.seed({
    users: [
      {
        username: "Alex",
        online: true,
        autoAccept: true,
        activity: { instance: "Survival", mcVersion: VERSION, loader: "vanilla", hosting: null },
      },
    ],
  });
  window = await openWindowWithMocks({ env: { QUARRYTIDE_API_URL: service.url } });
  s = window.s;
});

after(async () => {
  await window?.close();
  await service?.close();
});

step("sign in with Microsoft, register online and add the seeded friend, who is online", async () => {
  await signIn(s);
  await register("Steve");
  await s.type("//input[@placeholder='Name eines Freundes']", "Alex");
  await s.click(button("Hinzufügen"));
  await s.element(toast("Anfrage an Alex gesendet."));
  // Alex accepts a moment later; the list follows over the presence connection.
  await s.element(`${testId("friends-list")}${userRow("Alex")}`, 30_000);
  await s.element(`${userRow("Alex")}//*[@data-testid='status-dot' and @data-online='true']`);
  await s.element(`${userRow("Alex")}//*[normalize-space(.)='spielt Survival (${VERSION} · Vanilla)']`);
  await s.element(`//h2[normalize-space(.)='Freunde (1/1 online)']`);
  await screenshot("e2e-online-friends.png");
  await noError();
});

step("Alex's invite arrives as a toast; joining makes 'Mit Alex spielen' and starts it with the address", async () => {
  await s.click(nav("Startseite"));
  await service.control.invite({ from: "Alex", to: "Steve", kind: "server", address: ADDRESS, mcVersion: VERSION, loader: "vanilla", message: "Komm rüber!" });
  const card = `//div[contains(@class,'fixed')]${testId("invite-card")}`;
  await s.element(`${card}[contains(., 'Alex lädt dich auf einen Server ein')]`, 30_000);
  await screenshot("e2e-online-invite-toast.png");
  await s.click(`${card}${button("Beitreten")}`);
  await s.element(heading("Mit Alex spielen"), 30_000);
  await s.gone(card);
  // A fresh instance installs first; the game stand-in then prints its arguments and ends.
  // The instance's page can be drawn afresh (back on its first tab) while the fresh
  // instance installs; the console is opened again until the game's end shows in it.
  await s.poll(
    "the game's end in the console",
    async () => {
      if (!(await s.find(testId("console-lines")))) await s.click(`//main${button("Konsole")}`);
      return s.find(consoleLine("[QUARRYTIDE] Spiel beendet (Code 0)"));
    },
    240_000,
  );
  assert.ok(await s.find(consoleLine(`ARG ${ADDRESS}`)), "the game got the invite's address to join");
  const answers = (await service.control.requests()).filter((r) => r.path.endsWith("/respond"));
  assert.deepEqual(answers.map((r) => r.body), [{ accept: true }]);
  await noError();
});

step("the instance is shared as a public pack and shows in the shared modpacks list", async () => {
  await s.click(`${testId("instance-header")}//button[@title='Teilen']`);
  const share = `//*[@role='dialog' and .//h2[normalize-space(.)='Instanz teilen']]`;
  await s.element(share);
  await s.type(`${share}${field("Name")}`, SHARED);
  await s.click(`${share}//button[.//span[normalize-space(.)='Öffentlich']]`);
  // Without the configuration: this instance's config folder is empty, and the archive
  // of an empty folder is one the import cannot open yet.
  await s.click(`${share}//label[contains(., 'Konfigurationsdateien')]//input`);
  await s.click(`${share}${button("Teilen")}`);
  await s.element(toast(`"${SHARED}" ist jetzt geteilt.`), 60_000);
  await s.gone(share);
  await s.click(nav("Freunde"));
  await s.click(packScope("Meine"));
  await s.element(`${packRow(SHARED)}[contains(., 'von dir')]`, 30_000);
  await screenshot("e2e-online-shared-packs.png");
  await noError();
});

step("a second player imports the shared pack as an instance of their own", async () => {
  await s.click(`//button[@title='Abmelden']`);
  await s.element(loginForm);
  await register("Bea");
  await s.click(packScope("Öffentlich"));
  await s.click(`${packRow(SHARED)}${button("Installieren")}`, 30_000);
  // The import installs the new instance before it answers; then its page opens.
  await s.element(toast(`Modpack "${SHARED}" ist bereit.`), 240_000);
  await s.element(heading(SHARED), 30_000);
  await s.element(`${testId("instance-header")}${button("Spielen")}`, 60_000);
  const imports = (await service.control.requests()).filter((r) => r.method === "POST" && r.path.endsWith("/import"));
  assert.equal(imports.length, 1);
  assert.deepEqual(await service.control.violations(), []);
  await noError();
});

step("nothing on the way ran into the content security policy", async () => {
  assert.deepEqual(await s.violations(), []);
});

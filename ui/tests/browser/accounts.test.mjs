import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { answerQuestion, paintedInSoftware, useBrowser } from "./harness.mjs";
import { account, accounts, deviceCode } from "./data.mjs";

const suite = useBrowser();

const signInReplies = {
  auth_start_login: { hold: true },
  auth_finish_login: { hold: true },
  auth_cancel_login: { ok: null },
  "plugin:opener|open_url": { ok: null },
};

/** Opens the app and the sign-in dialog from the home page. */
async function openSignIn(replies = {}) {
  const app = await suite.open({ replies: { ...signInReplies, ...replies } });
  await app.page.getByTestId("welcome").getByRole("button", { name: "Anmelden" }).click();
  const dialog = app.page.getByRole("dialog", { name: "Mit Microsoft anmelden" });
  await dialog.waitFor();
  return { app, dialog };
}

const phase = (dialog) => dialog.getAttribute("data-phase");
const fresh = account({ uuid: "ec561538f3fd461daff5086b22154bce", username: "Neu_Hier" });

/**
 * How many times a second of its animation the element's drawn angle changes: the
 * animation is paused and stepped through two seconds, 10 ms at a time.
 */
function angleChangesPerSecond(locator) {
  return locator.evaluate((element) => {
    const [animation] = element.getAnimations();
    animation.pause();
    let last = null;
    let changes = 0;
    for (let time = 0; time < 2000; time += 10) {
      animation.currentTime = time;
      const angle = getComputedStyle(element).transform;
      if (last !== null && angle !== last) changes++;
      last = angle;
    }
    return changes / 2;
  });
}

describe("sign-in dialog", () => {
  it("shows the code, copies it, opens the browser, and closes when the back end has signed in", async () => {
    const { app, dialog } = await openSignIn();
    try {
      const { page } = app;
      await app.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: suite.server.url });
      await dialog.getByText("Code wird angefordert …").waitFor();
      await app.release("auth_start_login", { ok: deviceCode });
      await dialog.getByTestId("user-code").getByText(deviceCode.userCode).waitFor();
      assert.equal(await phase(dialog), "waiting");
      await dialog.getByText(deviceCode.verificationUri).waitFor();
      await dialog.getByText("Warte auf Bestätigung im Browser …").waitFor();
      assert.deepEqual(await app.waitForCalls("auth_finish_login", 1), [
        { deviceCode: deviceCode.deviceCode, interval: deviceCode.interval, expiresIn: deviceCode.expiresIn },
      ]);

      // A click on the backdrop does nothing.
      await page.mouse.click(20, 20);
      assert.equal(await dialog.count(), 1);

      await dialog.getByRole("button", { name: "Code kopieren & Browser öffnen" }).click();
      assert.deepEqual(await app.waitForCalls("plugin:opener|open_url", 1), [{ url: deviceCode.verificationUri }]);
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), deviceCode.userCode);
      await dialog.getByTestId("copied-mark").waitFor();

      await app.setReply("accounts_list", { ok: [accounts[1], { ...fresh }] });
      await app.release("auth_finish_login", { ok: fresh });
      await dialog.waitFor({ state: "detached" });
      await page.getByTestId("signed-in-name").getByText("Neu_Hier").waitFor();
      await page.getByTestId("account-button").getByText("Neu_Hier").waitFor();
      assert.equal((await app.callsOf("auth_cancel_login")).length, 0);
      assert.equal(await page.getByRole("alert").count(), 0);
    } finally {
      await app.close();
    }
  });

  it("closing while the code is requested or while waiting cancels, without any error", async () => {
    const { app, dialog } = await openSignIn();
    try {
      const { page } = app;
      // Closed before the code arrived: no sign-in is waited for when it comes.
      await dialog.getByRole("button", { name: "Schließen" }).click();
      await dialog.waitFor({ state: "detached" });
      assert.deepEqual(await app.waitForCalls("auth_cancel_login", 1), [{}]);
      await app.release("auth_start_login", { ok: deviceCode });
      await page.waitForTimeout(100);
      assert.equal((await app.callsOf("auth_finish_login")).length, 0);

      // Closed while waiting: the back end's wait ends as cancelled, which is no failure.
      await page.getByTestId("welcome").getByRole("button", { name: "Anmelden" }).click();
      await app.release("auth_start_login", { ok: deviceCode });
      await app.waitForCalls("auth_finish_login", 1);
      await dialog.getByText("Warte auf Bestätigung im Browser …").waitFor();
      await dialog.getByRole("button", { name: "Schließen" }).click();
      await dialog.waitFor({ state: "detached" });
      await app.waitForCalls("auth_cancel_login", 2);
      await app.release("auth_finish_login", { err: "Anmeldung abgebrochen" });
      await page.waitForTimeout(100);
      assert.equal(await page.getByRole("alert").count(), 0);
      assert.equal(await page.getByRole("dialog").count(), 0);
    } finally {
      await app.close();
    }
  });

  it("opens the browser even when the clipboard refuses the code, and then shows no copy mark", async () => {
    const { app, dialog } = await openSignIn();
    try {
      const { page } = app;
      await page.evaluate(() => {
        navigator.clipboard.writeText = () => Promise.reject(new DOMException("Write permission denied.", "NotAllowedError"));
      });
      await app.release("auth_start_login", { ok: deviceCode });
      await dialog.getByRole("button", { name: "Code kopieren & Browser öffnen" }).click();
      assert.deepEqual(await app.waitForCalls("plugin:opener|open_url", 1), [{ url: deviceCode.verificationUri }]);
      await page.waitForTimeout(50);
      assert.equal(await dialog.getByTestId("copied-mark").count(), 0);
      assert.equal(await page.getByRole("alert").count(), 0);
      assert.equal(await phase(dialog), "waiting");
    } finally {
      await app.close();
    }
  });

  it("shows an expired code as an error, and a new attempt asks for a new code", async () => {
    const { app, dialog } = await openSignIn();
    try {
      await app.release("auth_start_login", { ok: deviceCode });
      await app.waitForCalls("auth_finish_login", 1);
      await app.release("auth_finish_login", { err: "Der Code ist abgelaufen. Bitte starte die Anmeldung neu." });
      await dialog.getByTestId("sign-in-error").getByText("Der Code ist abgelaufen. Bitte starte die Anmeldung neu.").waitFor();
      assert.equal(await phase(dialog), "error");
      assert.equal(await dialog.getByTestId("user-code").count(), 0);

      await dialog.getByRole("button", { name: "Erneut versuchen" }).click();
      await dialog.getByText("Code wird angefordert …").waitFor();
      await app.release("auth_start_login", { ok: { ...deviceCode, userCode: "QX7PLM2D", deviceCode: "second" } });
      await dialog.getByTestId("user-code").getByText("QX7PLM2D").waitFor();
      assert.equal((await app.waitForCalls("auth_finish_login", 2))[1].deviceCode, "second");

      // A declined sign-in is an error too; "Schließen" there cancels as well.
      await app.release("auth_finish_login", { err: "Die Anmeldung wurde abgelehnt." });
      await dialog.getByTestId("sign-in-error").getByText("Die Anmeldung wurde abgelehnt.").waitFor();
      await dialog.getByTestId("sign-in-error").locator("..").getByRole("button", { name: "Schließen" }).click();
      await dialog.waitFor({ state: "detached" });
      assert.equal((await app.callsOf("auth_cancel_login")).length, 1);
      assert.equal(await app.page.getByRole("alert").count(), 0);
    } finally {
      await app.close();
    }
  });

  it("waiting: the spinner turns smoothly, and where the window paints in software it ticks a few times a second", async () => {
    const rates = {};
    for (const software of [false, true]) {
      const app = await suite.open({ replies: signInReplies, beforeLoad: software ? paintedInSoftware : null });
      try {
        await app.page.getByTestId("welcome").getByRole("button", { name: "Anmelden" }).click();
        await app.release("auth_start_login", { ok: deviceCode });
        const spinner = app.page.getByTestId("sign-in-status").locator("svg");
        await spinner.waitFor();
        rates[software ? "software" : "composited"] = await angleChangesPerSecond(spinner);
      } finally {
        await app.close();
      }
    }
    assert.ok(rates.composited >= 20, `composited: ${rates.composited} changes a second`);
    assert.ok(rates.software >= 1 && rates.software <= 4, `software: ${rates.software} changes a second`);
  });
});

describe("accounts page", () => {
  it("shows each account with its state and runs one action per row", async () => {
    const app = await suite.open({
      replies: {
        accounts_list: { ok: accounts },
        accounts_set_active: { hold: true },
        accounts_refresh: { err: "Die Microsoft-Sitzung ist abgelaufen. Bitte melde dich erneut an." },
        accounts_remove: { ok: null },
      },
    });
    try {
      const { page } = app;
      await app.nav("Konten").click();
      const rows = page.getByTestId("account-row");
      await rows.nth(2).waitFor();
      const [steve, alex, demo] = [rows.nth(0), rows.nth(1), rows.nth(2)];
      assert.equal(await steve.getAttribute("data-active"), "true");
      await steve.getByText("Aktiv", { exact: true }).waitFor();
      assert.equal(await steve.getByRole("button").count(), 2);
      assert.equal(await alex.getByRole("button").count(), 3);
      assert.equal(await steve.getByText("Token abgelaufen – wird beim nächsten Start erneuert").count(), 0);
      await alex.getByText("Token abgelaufen – wird beim nächsten Start erneuert").waitFor();
      await demo.getByText("Token abgelaufen – wird beim nächsten Start erneuert").waitFor();
      await demo.getByText(/^Demo-Modus: Dieses Konto besitzt Minecraft nicht/).waitFor();
      assert.equal(await alex.getByText(/^Demo-Modus/).count(), 0);

      await alex.getByRole("button", { name: "Als aktiv setzen" }).click();
      await alex.getByTestId("account-busy").waitFor();
      assert.equal(await alex.getByRole("button").count(), 0);
      assert.deepEqual(await app.callsOf("accounts_set_active"), [{ uuid: accounts[1].uuid }]);
      const listsBefore = (await app.callsOf("accounts_list")).length;
      await app.setReply("accounts_list", { ok: [{ ...accounts[0], active: false }, { ...accounts[1], active: true }, accounts[2]] });
      await app.release("accounts_set_active", { ok: accounts[1] });
      await page.locator('[data-testid="account-row"][data-active="true"]').getByText("Alex_Miner").waitFor();
      assert.equal((await app.callsOf("accounts_list")).length, listsBefore + 1);

      await rows.nth(0).getByRole("button", { name: /^Login von .+ erneuern$/ }).click();
      await page.getByRole("alert").getByText("Die Microsoft-Sitzung ist abgelaufen. Bitte melde dich erneut an.").waitFor();
      await rows.nth(0).getByRole("button", { name: /^Login von .+ erneuern$/ }).waitFor();
      assert.equal((await app.callsOf("accounts_list")).length, listsBefore + 1);

      await rows.nth(2).getByRole("button", { name: "Entfernen" }).click();
      assert.equal(await answerQuestion(page, "Konto entfernen", "Abbrechen"), "Player wirklich entfernen?");
      assert.equal((await app.callsOf("accounts_remove")).length, 0);
      await app.setReply("accounts_list", { ok: [] });
      await rows.nth(2).getByRole("button", { name: "Entfernen" }).click();
      await answerQuestion(page, "Konto entfernen", "Entfernen");
      await page.getByText("Noch kein Konto hinzugefügt.").waitFor();
      assert.deepEqual(await app.callsOf("accounts_remove"), [{ uuid: accounts[2].uuid }]);
      await page.getByRole("button", { name: "Konto hinzufügen" }).click();
      await page.getByRole("dialog", { name: "Mit Microsoft anmelden" }).waitFor();
    } finally {
      await app.close();
    }
  });
});

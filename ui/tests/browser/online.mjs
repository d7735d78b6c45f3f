// What the browser tests of the online pages share: the stand-in service started per
// test, the page opened with its address as `apiUrl`, and signing in through the form.
import assert from "node:assert/strict";
import { startService } from "../service/server.mjs";
import { configPath } from "./harness.mjs";

export const password = "passwort123";

/**
 * Starts the stand-in service with `seed` and opens the page with `apiUrl` pointed at it.
 * The page may reach the service besides its own server; everything else stays refused.
 */
export async function openWithService(suite, { seed = {}, replies = {}, service: options = {}, locale } = {}) {
  const service = await startService({ lifetimeMs: 120_000, ...options });
  const made = await service.control.seed(seed);
  const app = await suite.open({
    locale,
    replies: {
      app_info: { ok: { version: "0.1.0", configPath, msClientIdConfigured: true, curseforgeConfigured: false, apiUrl: service.url } },
      social_token_get: { ok: null },
      social_token_set: { ok: null },
      game_friends_write: { ok: null },
      ...replies,
    },
    beforeLoad: (page) => page.route(`${service.url}/**`, (route) => route.continue()),
  });
  const close = async () => {
    await app.close();
    await service.close();
  };
  return { app, service, made, close };
}

/** Signs in through the friends page's form and waits for the signed-in view. */
export async function signInAs(app, username) {
  const { page } = app;
  await app.nav("Freunde").click();
  const form = page.getByTestId("service-login");
  await form.getByLabel("Name").fill(username);
  await form.getByLabel("Passwort", { exact: true }).fill(password);
  await form.getByRole("button", { name: "Anmelden", exact: true }).last().click();
  await page.getByTestId("service-user").getByText(username.trim(), { exact: true }).waitFor();
}

/** The requests the page sent to the service (not the control endpoints). */
export async function serviceRequests(service) {
  return (await service.control.requests()).filter((entry) => entry.path !== "/ws");
}

/** Every request the page sent fits the service's route table. */
export async function assertNoViolations(service) {
  assert.deepEqual(await service.control.violations(), []);
}

// The online session in chromium against the stand-in service: sign-in and registration,
// the one refresh after a 401, a refused refresh, the presence messages and the
// reconnection delays. Every request the page sends is checked against the route table.
import { afterEach, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import { useBrowser } from "./harness.mjs";
import { startService } from "../service/server.mjs";

const suite = useBrowser();
let service;

beforeEach(async () => {
  service = await startService({ autoAcceptMs: 0, lifetimeMs: 120_000 });
});

afterEach(async () => {
  // Whatever a test did, the page sent only what the route table allows.
  const violations = await service.control.violations();
  await service.close();
  assert.deepEqual(violations, []);
});

// The back end's credential store for the refresh token, kept in the page like the
// scripted bridge's other answers.
function credentialStore(initial) {
  const bridge = window.__QUARRYTIDE_TEST_BRIDGE__;
  const invoke = bridge.invoke.bind(bridge);
  window.__credential = initial;
  bridge.invoke = (cmd, args) => {
    if (cmd === "social_token_get") {
      window.__bridge.calls.push({ cmd, args: {} });
      return Promise.resolve(window.__credential);
    }
    if (cmd === "social_token_set") {
      window.__bridge.calls.push({ cmd, args: { ...args } });
      window.__credential = args.token;
      return Promise.resolve(null);
    }
    return invoke(cmd, args);
  };
}

async function openWithService({ stored = null, clock = false } = {}) {
  const app = await suite.open({
    replies: {
      app_info: {
        ok: { version: "0.1.0", configPath: "/x/config.json", msClientIdConfigured: true, curseforgeConfigured: false, apiUrl: service.url },
      },
      game_friends_write: { ok: null },
    },
    clockAt: clock ? Date.UTC(2025, 5, 15, 10, 0, 0) : null,
    beforeLoad: async (page) => {
      await page.route(`${service.url}/**`, (route) => route.continue());
      await page.addInitScript(credentialStore, stored);
    },
  });
  const hook = (name, ...args) => app.page.evaluate(([n, a]) => window.__bridge.hooks[n](...a), [name, args]);
  const session = () => app.page.evaluate(() => window.__bridge.hooks.serviceSession());
  const waitForStatus = (status) =>
    app.page.waitForFunction((s) => window.__bridge.hooks?.serviceSession?.().status === s, status);
  const credential = () => app.page.evaluate(() => window.__credential);
  return { ...app, hook, session, waitForStatus, credential };
}

/** A signed-in page: the user "Steve" registered through the page, its socket open. */
async function signedInPage(options = {}) {
  const app = await openWithService(options);
  await app.waitForStatus("signedOut");
  await app.hook("serviceRegister", "Steve", "geheim123");
  await waitFor(async () => (await service.control.sockets()).Steve === 1);
  await service.control.clear();
  return app;
}

async function waitFor(check, ms = 5000) {
  const end = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > end) throw new Error("condition not met in time");
    await new Promise((r) => setTimeout(r, 25));
  }
}

const apiRequests = async () => (await service.control.requests()).map((r) => `${r.method} ${r.path}${r.query ?? ""}`);

describe("signing in", () => {
  it("registration and login store the refresh token of their reply through social_token_set", async () => {
    const app = await openWithService();
    await app.waitForStatus("signedOut");
    await app.hook("serviceRegister", "Steve", "geheim123");
    const registered = await app.credential();
    assert.match(registered, /^rt-/);
    assert.deepEqual((await app.session()).me.username, "Steve");
    assert.equal((await app.session()).status, "signedIn");

    await app.hook("serviceLogout");
    assert.equal(await app.credential(), null);
    assert.equal((await app.session()).status, "signedOut");
    await assert.rejects(app.hook("serviceLogin", "Steve", "falsch"), /Name oder Passwort ist falsch\./);
    await app.hook("serviceLogin", "Steve", "geheim123");
    const loggedIn = await app.credential();
    assert.notEqual(loggedIn, registered);
    assert.deepEqual(
      (await app.callsOf("social_token_set")).map((args) => args.token),
      [registered, null, loggedIn],
    );
    const sent = await service.control.requests();
    const logout = sent.find((r) => r.path === "/api/auth/logout");
    assert.deepEqual(logout.body, { refreshToken: registered });
    for (const path of ["/api/auth/register", "/api/auth/login", "/api/auth/logout"]) {
      assert.ok(sent.filter((r) => r.path === path).every((r) => r.headers.authorization === undefined), path);
    }
    await app.close();
  });

  it("a page started with a stored token is signed in by one refresh and opens its socket", async () => {
    await service.control.seed({ users: [{ username: "Steve", password: "geheim123" }] });
    const login = await fetch(`${service.url}/api/auth/login`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ username: "Steve", password: "geheim123" }),
    }).then((r) => r.json());
    await service.control.clear();
    const app = await openWithService({ stored: login.refreshToken });
    await app.waitForStatus("signedIn");
    await waitFor(async () => (await service.control.sockets()).Steve === 1);
    const requests = await apiRequests();
    assert.equal(requests[0], "POST /api/auth/refresh");
    assert.deepEqual(
      requests.slice(1).map((r) => r.replace(/\?token=.*/, "")).sort(),
      ["GET /api/friends", "GET /api/invites", "GET /ws"],
    );
    assert.notEqual(await app.credential(), login.refreshToken);
    await app.close();
  });
});

describe("the one refresh after a 401", () => {
  it("an expired access token gives exactly one refresh and one retry", async () => {
    const app = await signedInPage();
    await service.control.expire();
    await app.hook("serviceRequest", "GET", "/api/friends");
    assert.deepEqual(await apiRequests(), ["GET /api/friends", "POST /api/auth/refresh", "GET /api/friends"]);
    const [first, , second] = await service.control.requests();
    assert.equal(first.status, 401);
    assert.equal(second.status, 200);
    assert.notEqual(first.headers.authorization, second.headers.authorization);
    await app.close();
  });

  it("concurrent 401s share one refresh and the session stays", async () => {
    const app = await signedInPage();
    await service.control.expire();
    await app.page.evaluate(() =>
      Promise.all([1, 2, 3].map(() => window.__bridge.hooks.serviceRequest("GET", "/api/invites"))),
    );
    const requests = await apiRequests();
    assert.equal(requests.filter((r) => r === "POST /api/auth/refresh").length, 1);
    assert.equal(requests.filter((r) => r === "GET /api/invites").length, 6);
    assert.equal((await app.session()).status, "signedIn");
    await app.close();
  });

  it("a refused refresh signs out, deletes the token and shows the service's text unchanged", async () => {
    const app = await signedInPage({});
    await service.control.fail({ path: "/api/auth/refresh", status: 403, error: "Dein Konto ist dauerhaft gesperrt. Grund: Test" });
    await service.control.expire();
    await assert.rejects(app.hook("serviceRequest", "GET", "/api/friends"), /Nicht angemeldet|Sitzung abgelaufen/);
    assert.equal((await app.session()).status, "signedOut");
    assert.equal(await app.credential(), null);
    await app.page.getByText("Dein Konto ist dauerhaft gesperrt. Grund: Test").waitFor();
    await waitFor(async () => (await service.control.sockets()).Steve === 0);
    await app.close();
  });
});

describe("presence messages", () => {
  it("presence, friend request, invite and ban messages update the session and the page", async () => {
    await service.control.seed({ users: [{ username: "Alex" }, { username: "Kim" }] });
    const app = await signedInPage();
    await app.hook("serviceRequest", "POST", "/api/friends/requests", { username: "Alex" });
    await service.control.seed({ friends: [["Alex", "Steve"]] });
    await service.control.push("Steve", { type: "friends_changed" });
    await waitFor(async () => (await app.session()).friends.length === 1);

    const activity = { instance: "Survival", mcVersion: "1.21.1", loader: "fabric", hosting: null };
    await service.control.presence({ username: "Alex", online: true, activity });
    await waitFor(async () => (await app.session()).friends[0].online === true);
    assert.deepEqual((await app.session()).friends[0].activity, activity);

    await service.control.seed({ requests: [["Kim", "Steve"]] });
    await service.control.push("Steve", { type: "friend_request", from: { username: "Kim" } });
    await app.page.getByText("Kim möchte dein Freund sein.").waitFor();
    await waitFor(async () => (await app.session()).incoming.length === 1);

    const { ids } = await service.control.invite({
      from: "Alex",
      to: "Steve",
      kind: "server",
      address: "play.example.net",
      mcVersion: "1.21.1",
      loader: "vanilla",
    });
    await waitFor(async () => (await app.session()).invites.length === 1);
    assert.equal((await app.session()).invites[0].id, ids[0]);
    // One friend request and one invite: the badge beside "Freunde".
    await app.nav("Freunde 2").waitFor();

    await service.control.ban("Steve", "Test");
    await app.page.getByText("Dein QUARRYTIDE-Konto wurde gesperrt: Test").waitFor();
    await app.waitForStatus("signedOut");
    assert.equal(await app.credential(), null);
    assert.deepEqual(app.errors, []);
    await app.close();
  });
});

describe("reconnection", () => {
  it("a close other than 4001 reconnects after 2 s, again after 2 s once it had opened; 4001 does not reconnect", async () => {
    const app = await signedInPage({ clock: true });
    const sockets = async () => (await service.control.sockets()).Steve;
    const opened = async () => (await apiRequests()).filter((r) => r.startsWith("GET /ws")).length;
    // From here the page's timers run only when the test moves its clock.
    await app.page.clock.pauseAt(Date.UTC(2025, 5, 15, 11, 0, 0));

    await service.control.close("Steve", 1011);
    await waitFor(async () => (await sockets()) === 0);
    await app.page.clock.runFor(1999);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await opened(), 0);
    await app.page.clock.runFor(1);
    await waitFor(async () => (await sockets()) === 1);
    assert.deepEqual((await apiRequests()).map((r) => r.replace(/\?token=.*/, "")), ["POST /api/auth/refresh", "GET /ws"]);

    // The open set the delay back to 2 s; a second close without an open in between doubles it.
    await service.control.clear();
    await service.control.close("Steve", 1011);
    await waitFor(async () => (await sockets()) === 0);
    await app.page.clock.runFor(1999);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await opened(), 0);
    await app.page.clock.runFor(1);
    await waitFor(async () => (await sockets()) === 1);

    await service.control.clear();
    await service.control.close("Steve", 4001);
    await waitFor(async () => (await sockets()) === 0);
    await app.page.clock.runFor(300_000);
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(await apiRequests(), []);
    assert.equal((await app.session()).status, "signedIn");
    await app.close();
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installScriptedBridge, settle, type Reply } from "./scripted";

// A service stand-in inside the test: a handler per "METHOD /path" answers each fetch,
// and every request is recorded as the page sent it.
interface SentRequest {
  method: string;
  path: string;
  headers: Record<string, string>;
  body: unknown;
}

type Answer = { status: number; body?: unknown; type?: string } | Promise<never>;

const base = "https://service.test";

function reply({ status, body, type = "application/json" }: { status: number; body?: unknown; type?: string }) {
  const text = body === undefined ? null : typeof body === "string" ? body : JSON.stringify(body);
  return new Response(status === 204 ? null : text, { status, headers: text === null ? {} : { "content-type": type } });
}

function fakeService(handlers: Record<string, (request: SentRequest) => Answer>) {
  const sent: SentRequest[] = [];
  const fetchStub = vi.fn(async (url: string, init: RequestInit = {}) => {
    const parsed = new URL(url);
    const request: SentRequest = {
      method: init.method ?? "GET",
      path: parsed.pathname + parsed.search,
      headers: { ...(init.headers as Record<string, string>) },
      body: typeof init.body === "string" ? JSON.parse(init.body) : undefined,
    };
    sent.push(request);
    const handler = handlers[`${request.method} ${parsed.pathname.replace(/^\/base/, "")}`];
    if (!handler) return reply({ status: 404, body: { error: "no route" } });
    return reply(await handler(request));
  });
  vi.stubGlobal("fetch", fetchStub);
  return { sent, handlers, paths: () => sent.map((r) => `${r.method} ${r.path}`) };
}

class FakeSocket {
  static readonly OPEN = 1;
  static all: FakeSocket[] = [];
  readonly OPEN = 1;
  readyState = 0;
  sent: unknown[] = [];
  onopen: (() => void) | null = null;
  onmessage: ((event: { data: string }) => void) | null = null;
  onclose: ((event: { code: number }) => void) | null = null;
  constructor(readonly url: string) {
    FakeSocket.all.push(this);
  }
  send(text: string) {
    this.sent.push(JSON.parse(text));
  }
  close() {
    this.finish(1005);
  }
  open() {
    this.readyState = 1;
    this.onopen?.();
  }
  message(data: unknown) {
    this.onmessage?.({ data: typeof data === "string" ? data : JSON.stringify(data) });
  }
  /** The close as the service (or the network) ends the connection. */
  finish(code: number) {
    if (this.readyState === 3) return;
    this.readyState = 3;
    queueMicrotask(() => this.onclose?.({ code }));
  }
}

const user = { id: "u1", username: "Steve" };
const authReply = (n: number) => ({ status: 200, body: { accessToken: `at${n}`, refreshToken: `rt${n}`, user } });

/** A credential store in the scripted back end, holding the refresh token. */
function tokenStore(initial: string | null) {
  const store = { token: initial };
  const replies: Record<string, Reply> = {
    social_token_get: () => store.token,
    social_token_set: (args) => {
      store.token = args.token as string | null;
      return null;
    },
    instances_list: () => [],
    game_friends_write: () => null,
  };
  return { store, replies };
}

async function loadClient(replies: Record<string, Reply>) {
  const scripted = installScriptedBridge(replies);
  FakeSocket.all = [];
  vi.stubGlobal("WebSocket", FakeSocket);
  vi.stubGlobal("navigator", { language: "de-DE" });
  const service = await import("../../src/lib/service");
  const live = await import("../../src/lib/live");
  return { scripted, service, live };
}

/** A page signed in with access token "at1" and refresh token "rt1", its socket open. */
async function signedIn(handlers: Record<string, (request: SentRequest) => Answer> = {}, extra: Record<string, Reply> = {}) {
  const tokens = tokenStore("rt0");
  let issued = 0;
  const service = fakeService({
    "POST /api/auth/refresh": () => authReply(++issued),
    "GET /api/friends": () => ({ status: 200, body: { friends: [], incoming: [], outgoing: [] } }),
    "GET /api/invites": () => ({ status: 200, body: { incoming: [] } }),
    ...handlers,
  });
  const loaded = await loadClient({ ...tokens.replies, ...extra });
  await loaded.service.startServiceSession(base);
  expect(loaded.service.serviceSession.get().status).toBe("signedIn");
  FakeSocket.all[0]?.open();
  service.sent.length = 0;
  return { ...loaded, tokens, fake: service };
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("serviceSend and readServiceReply", () => {
  it("sends JSON only with a body and the bearer only with a token; auth routes carry none while signed in", async () => {
    const { service, fake } = await signedIn({
      "POST /api/auth/login": () => authReply(7),
      "POST /api/friends/requests": () => ({ status: 201, body: { status: "pending" } }),
    });
    await service.serviceRequest("GET", "/api/friends");
    await service.serviceRequest("POST", "/api/friends/requests", { username: "Alex" });
    await service.serviceLogin("Steve", "geheim");
    expect(fake.sent[0].headers).toEqual({ authorization: "Bearer at1" });
    expect(fake.sent[1].headers).toEqual({ authorization: "Bearer at1", "content-type": "application/json" });
    expect(fake.sent[1].body).toEqual({ username: "Alex" });
    expect(fake.sent[2]).toMatchObject({
      path: "/api/auth/login",
      headers: { "content-type": "application/json" },
      body: { username: "Steve", password: "geheim" },
    });
  });

  it.each([
    { name: "2xx JSON", answer: { status: 200, body: { a: 1 } }, result: { a: 1 } },
    { name: "2xx not JSON", answer: { status: 200, body: "ok", type: "text/plain" }, result: null },
    { name: "204", answer: { status: 204 }, result: null },
    { name: "refusal with error", answer: { status: 409, body: { error: "Dieser Name ist schon vergeben." } }, error: [409, "Dieser Name ist schon vergeben."] },
    { name: "refusal without error", answer: { status: 500, body: { detail: "x" } }, error: [500, "HTTP 500"] },
    { name: "refusal not JSON", answer: { status: 502, body: "<html>", type: "text/html" }, error: [502, "HTTP 502"] },
    { name: "refusal with broken JSON", answer: { status: 400, body: "{", type: "application/json" }, error: [400, "HTTP 400"] },
  ])("reads $name", async ({ answer, result, error }) => {
    const { service } = await loadClient({});
    const read = service.readServiceReply(reply(answer));
    if (error) await expect(read).rejects.toMatchObject({ status: error[0], message: error[1] });
    else await expect(read).resolves.toEqual(result);
  });

  it("turns a missing base URL and a failed transport into status 0 with their texts", async () => {
    const { service } = await loadClient({});
    await expect(service.serviceSend("GET", "/api/friends")).rejects.toMatchObject({
      status: 0,
      message: "Es ist kein QUARRYTIDE-Server eingerichtet.",
    });
    vi.stubGlobal("fetch", () => Promise.reject(new TypeError("Failed to fetch")));
    await service.startServiceSession(base);
    await expect(service.serviceSend("GET", "/api/friends")).rejects.toMatchObject({
      status: 0,
      message: "Der QUARRYTIDE-Server ist nicht erreichbar.",
    });
  });
});

describe("a service address over which secrets would travel in the clear", () => {
  it.each([
    ["http://service.example", false],
    ["http://127.0.0.1.evil.example:8080", false],
    ["http://localhost@evil.example", false],
    ["https://user:pw@service.example", false],
    ["ftp://service.example", false],
    ["http://127.0.0.1:4310", true],
    ["http://localhost:4310", true],
    ["http://[::1]:4310", true],
    ["https://service.example", true],
  ])("%s is safe: %s", async (url, safe) => {
    const { service } = await loadClient({});
    expect(service.isSafeServiceUrl(url)).toBe(safe);
  });

  it("gets neither the stored refresh token nor a password", async () => {
    const tokens = tokenStore("rt-secret");
    const fake = fakeService({ "POST /api/auth/refresh": () => authReply(1), "POST /api/auth/login": () => authReply(1) });
    const { service, scripted } = await loadClient(tokens.replies);
    await service.startServiceSession("http://service.example");
    await expect(service.serviceLogin("Steve", "geheim")).rejects.toMatchObject({
      status: 0,
      message: "Die Adresse des QUARRYTIDE-Servers muss mit https:// beginnen.",
    });
    expect(fake.sent).toEqual([]);
    expect(scripted.callsOf("social_token_get")).toEqual([]);
    expect(FakeSocket.all).toEqual([]);
    expect(service.serviceSession.get().status).toBe("signedOut");
  });
});

describe("the one refresh after a 401", () => {
  it("refreshes once and sends the request a second time with the new token, never a third", async () => {
    const { service, fake, tokens } = await signedIn();
    fake.handlers["GET /api/friends"] = () => ({ status: 401, body: { error: "Sitzung abgelaufen. Bitte erneut anmelden." } });
    await expect(service.serviceRequest("GET", "/api/friends")).rejects.toMatchObject({
      status: 401,
      message: "Sitzung abgelaufen. Bitte erneut anmelden.",
    });
    expect(fake.paths()).toEqual(["GET /api/friends", "POST /api/auth/refresh", "GET /api/friends"]);
    expect(fake.sent[0].headers.authorization).toBe("Bearer at1");
    expect(fake.sent[2].headers.authorization).toBe("Bearer at2");
    expect(tokens.store.token).toBe("rt2");
  });

  it("sends no refresh without a stored token and reports the 401", async () => {
    const { service, fake, tokens } = await signedIn({ "GET /api/invites/x": () => ({ status: 401 }) });
    tokens.store.token = null;
    await expect(service.serviceRequest("GET", "/api/invites/x")).rejects.toMatchObject({ status: 401, message: "HTTP 401" });
    expect(fake.paths()).toEqual(["GET /api/invites/x"]);
  });

  it("signs out on a refresh refused with 403, deletes the token and shows the text unchanged; 500 changes nothing", async () => {
    const refused = { status: 500, body: { error: "kaputt" } as unknown };
    const { service, fake, tokens, live } = await signedIn({
      "GET /api/packs": () => ({ status: 401 }),
    });
    fake.handlers["POST /api/auth/refresh"] = () => refused;
    await expect(service.refreshAccessToken()).resolves.toBe(false);
    expect(service.serviceSession.get().status).toBe("signedIn");
    expect(tokens.store.token).toBe("rt1");
    expect(live.readErrorBanner()).toBeNull();

    refused.status = 403;
    refused.body = { error: "Dein Konto ist dauerhaft gesperrt. Grund: Test" };
    await expect(service.serviceRequest("GET", "/api/packs?scope=mine")).rejects.toMatchObject({ status: 401 });
    expect(service.serviceSession.get()).toMatchObject({ status: "signedOut", me: null, friends: [] });
    expect(tokens.store.token).toBeNull();
    expect(live.readErrorBanner()).toBe("Dein Konto ist dauerhaft gesperrt. Grund: Test");
    expect(FakeSocket.all[0].readyState).toBe(3);
  });

  it("joins concurrent 401s into one refresh, so a rotating service does not end the session", async () => {
    const { service, fake, tokens } = await signedIn();
    // From here the first access token is expired, and the service hands out a new
    // refresh token per refresh and refuses a used one.
    let current = "rt1";
    let issued = 1;
    fake.handlers["GET /api/friends"] = (request) =>
      request.headers.authorization === "Bearer at1" ? { status: 401 } : { status: 200, body: { friends: [] } };
    fake.handlers["POST /api/auth/refresh"] = (request) => {
      const given = (request.body as { refreshToken: string }).refreshToken;
      if (given !== current) return { status: 401, body: { error: "Sitzung abgelaufen. Bitte erneut anmelden." } };
      issued++;
      current = `rt${issued}`;
      return authReply(issued);
    };
    await Promise.all([0, 1, 2].map(() => service.serviceRequest("GET", "/api/friends")));
    expect(fake.sent.filter((r) => r.path === "/api/auth/refresh")).toHaveLength(1);
    expect(service.serviceSession.get().status).toBe("signedIn");
    expect(tokens.store.token).toBe("rt2");
  });

  it("retries with a token another call obtained meanwhile instead of refreshing again", async () => {
    let answerFirst: (answer: Answer) => void = () => {};
    const { service, fake } = await signedIn();
    fake.handlers["GET /api/invites"] = (request) =>
      request.headers.authorization === "Bearer at1"
        ? (new Promise((resolve) => (answerFirst = resolve as never)) as never)
        : { status: 200, body: { incoming: [] } };
    fake.handlers["GET /api/friends"] = (request) =>
      request.headers.authorization === "Bearer at1" ? { status: 401 } : { status: 200, body: { friends: [] } };
    const slow = service.serviceRequest("GET", "/api/invites");
    await service.serviceRequest("GET", "/api/friends");
    answerFirst({ status: 401 });
    await slow;
    expect(fake.paths()).toEqual([
      "GET /api/invites",
      "GET /api/friends",
      "POST /api/auth/refresh",
      "GET /api/friends",
      "GET /api/invites",
    ]);
  });

  it("does not bring a session back when its refresh answers after the sign-out", async () => {
    let answerRefresh: (answer: Answer) => void = () => {};
    const { service, fake, tokens } = await signedIn();
    fake.handlers["POST /api/auth/refresh"] = () => new Promise((resolve) => (answerRefresh = resolve as never)) as never;
    const refresh = service.refreshAccessToken();
    await settle();
    await service.signOutLocally();
    answerRefresh(authReply(9));
    await expect(refresh).resolves.toBe(false);
    expect(tokens.store.token).toBeNull();
    expect(service.serviceSession.get().status).toBe("signedOut");
    await service.connectPresence();
    expect(FakeSocket.all).toHaveLength(1);
  });
});

describe("session start, sign-in and sign-out", () => {
  it("stays disabled without an address: no request, no socket, no game listeners", async () => {
    const fake = fakeService({});
    const { service, scripted } = await loadClient({});
    await service.startServiceSession("");
    expect(service.serviceSession.get().status).toBe("disabled");
    expect(fake.sent).toEqual([]);
    expect(scripted.calls).toEqual([]);
    expect(scripted.listens).toEqual([]);
  });

  it("a start whose first loads fail drops the access token and closes the socket", async () => {
    const tokens = tokenStore("rt0");
    const fake = fakeService({
      "POST /api/auth/refresh": () => authReply(1),
      "GET /api/friends": () => ({ status: 503 }),
      "GET /api/invites": () => ({ status: 200, body: { incoming: [] } }),
    });
    const { service } = await loadClient(tokens.replies);
    await service.startServiceSession(base);
    expect(service.serviceSession.get()).toMatchObject({ status: "signedOut", me: null });
    expect(FakeSocket.all[0].readyState).toBe(3);
    fake.sent.length = 0;
    await expect(service.serviceRequest("GET", "/api/invites")).resolves.toEqual({ incoming: [] });
    expect(fake.sent[0].headers.authorization).toBeUndefined();
    // The stored token stays: the next start may succeed.
    expect(tokens.store.token).toBe("rt1");
  });

  it("stores the refresh token before the session is signed in, then opens the socket and loads the lists", async () => {
    const tokens = tokenStore(null);
    const friends = [{ id: "u2", username: "Alex", online: true, activity: null }];
    fakeService({
      "POST /api/auth/register": () => authReply(5),
      "GET /api/friends": () => ({ status: 200, body: { friends, incoming: [], outgoing: [] } }),
      "GET /api/invites": () => ({ status: 200, body: { incoming: [] } }),
    });
    const { service, scripted } = await loadClient(tokens.replies);
    await service.startServiceSession(base);
    expect(service.serviceSession.get().status).toBe("signedOut");
    const statusAtStore: string[] = [];
    scripted.replies.social_token_set = (args) => {
      statusAtStore.push(service.serviceSession.get().status);
      tokens.store.token = args.token as string;
      return null;
    };
    await service.serviceRegister("Steve", "geheim123");
    expect(statusAtStore).toEqual(["signedOut"]);
    expect(tokens.store.token).toBe("rt5");
    expect(service.serviceSession.get()).toMatchObject({ status: "signedIn", me: user, friends });
    expect(FakeSocket.all.map((s) => s.url)).toEqual(["wss://service.test/ws?token=at5"]);
  });

  it("a refused login raises the service's text and changes nothing", async () => {
    const tokens = tokenStore(null);
    fakeService({ "POST /api/auth/login": () => ({ status: 401, body: { error: "Name oder Passwort ist falsch." } }) });
    const { service } = await loadClient(tokens.replies);
    await service.startServiceSession(base);
    await expect(service.serviceLogin("Steve", "falsch")).rejects.toMatchObject({
      status: 401,
      message: "Name oder Passwort ist falsch.",
    });
    expect(service.serviceSession.get().status).toBe("signedOut");
    expect(tokens.store.token).toBeNull();
  });

  it("logout sends the stored token without bearer, ignores its failure and keeps hosting", async () => {
    const { service, fake, tokens } = await signedIn({ "POST /api/auth/logout": () => ({ status: 500 }) });
    service.updateSession({ hosting: { i1: "abc.e4mc.link" } });
    await service.serviceLogout();
    expect(fake.sent).toEqual([
      { method: "POST", path: "/api/auth/logout", headers: { "content-type": "application/json" }, body: { refreshToken: "rt1" } },
    ]);
    expect(tokens.store.token).toBeNull();
    expect(service.serviceSession.get()).toMatchObject({ status: "signedOut", hosting: { i1: "abc.e4mc.link" } });
  });
});

describe("presence connection", () => {
  it("encodes the token and turns https into wss", async () => {
    const tokens = tokenStore("rt0");
    fakeService({
      "POST /api/auth/refresh": () => ({ status: 200, body: { accessToken: "a+b/c=&d", refreshToken: "r", user } }),
      "GET /api/friends": () => ({ status: 200, body: {} }),
      "GET /api/invites": () => ({ status: 200, body: { incoming: [] } }),
    });
    const { service } = await loadClient(tokens.replies);
    await service.startServiceSession("https://service.test/base");
    expect(FakeSocket.all.map((s) => s.url)).toEqual(["wss://service.test/base/ws?token=a%2Bb%2Fc%3D%26d"]);
  });

  it("reconnects after 2, 4, 8, 16, 32, 60, 60 s, back to 2 s after an open; 4001 ends it", async () => {
    const { service } = await signedIn();
    const delays: number[] = [];
    for (let round = 0; round < 7; round++) {
      const socket = FakeSocket.all.at(-1)!;
      socket.finish(1006);
      await settle();
      const before = FakeSocket.all.length;
      let waited = 0;
      while (FakeSocket.all.length === before) {
        await vi.advanceTimersByTimeAsync(500);
        waited += 500;
        expect(waited).toBeLessThanOrEqual(60_000);
      }
      delays.push(waited);
    }
    expect(delays).toEqual([2000, 4000, 8000, 16000, 32000, 60000, 60000]);
    FakeSocket.all.at(-1)!.open();
    FakeSocket.all.at(-1)!.finish(1006);
    await vi.advanceTimersByTimeAsync(2000);
    const count = FakeSocket.all.length;
    FakeSocket.all.at(-1)!.finish(4001);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(FakeSocket.all).toHaveLength(count);
    expect(service.serviceSession.get().status).toBe("signedIn");
  });

  it("the close of a socket that is no longer current schedules nothing", async () => {
    const { service, fake } = await signedIn({ "POST /api/auth/login": () => authReply(8) });
    const old = FakeSocket.all[0];
    await service.signOutLocally();
    await service.serviceLogin("Steve", "geheim");
    expect(FakeSocket.all).toHaveLength(2);
    FakeSocket.all[1].open();
    old.onclose?.({ code: 1006 });
    fake.sent.length = 0;
    await vi.advanceTimersByTimeAsync(120_000);
    expect(FakeSocket.all).toHaveLength(2);
    expect(fake.paths()).toEqual([]);
  });

  it("a reconnection whose refresh is refused stops reconnecting", async () => {
    const { service, fake } = await signedIn();
    fake.handlers["POST /api/auth/refresh"] = () => ({ status: 401 });
    FakeSocket.all[0].finish(1011);
    await vi.advanceTimersByTimeAsync(2000);
    expect(service.serviceSession.get().status).toBe("signedOut");
    await vi.advanceTimersByTimeAsync(300_000);
    expect(FakeSocket.all).toHaveLength(1);
  });

  it("applies presence, friend request, invite and ban messages and ignores the rest", async () => {
    const friends = [
      { id: "u2", username: "Alex", online: false, activity: null },
      { id: "u3", username: "Kim", online: true, activity: null },
    ];
    const invite = (id: string) => ({ id, from: { username: "Alex" }, kind: "server" as const, address: "a", mcVersion: "1.21.1", loader: "vanilla", pack: null, message: "" });
    const { service, fake, live, tokens } = await signedIn({
      "GET /api/invites/inv2": () => ({ status: 200, body: invite("inv2") }),
    });
    service.updateSession({ friends, invites: [invite("inv1"), invite("inv2")] });
    const heard: string[] = [];
    service.onInvite((received) => heard.push(received.id));
    const socket = FakeSocket.all[0];
    const before = service.serviceSession.get();

    socket.message("not json");
    socket.message({ type: "unknown" });
    expect(service.serviceSession.get()).toBe(before);

    const activity = { instance: "Survival", mcVersion: "1.21.1", loader: "fabric", hosting: null };
    socket.message({ type: "presence", userId: "u2", online: true, activity });
    expect(service.serviceSession.get().friends).toEqual([{ ...friends[0], online: true, activity }, friends[1]]);

    socket.message({ type: "friend_request", from: { username: "Kim" } });
    expect(live.readInfoToast()).toBe("Kim möchte dein Freund sein.");
    await settle();
    expect(fake.paths()).toContain("GET /api/friends");

    socket.message({ type: "invite", inviteId: "inv2" });
    await settle();
    expect(service.serviceSession.get().invites.map((i) => i.id)).toEqual(["inv2", "inv1"]);
    expect(heard).toEqual(["inv2"]);

    socket.message({ type: "banned" });
    expect(live.readErrorBanner()).toBe("Dein QUARRYTIDE-Konto wurde gesperrt: ");
    await settle();
    expect(service.serviceSession.get().status).toBe("signedOut");
    expect(tokens.store.token).toBeNull();
  });
});

describe("games, activity and the world-tunnel address", () => {
  const instances = [
    { id: "i1", name: "Survival", mcVersion: "1.21.1", loader: "fabric" },
    { id: "i2", name: "Technik", mcVersion: "1.20.1", loader: "forge" },
  ];

  async function playing() {
    const loaded = await signedIn({}, { instances_list: () => instances });
    const socket = FakeSocket.all[0];
    const activities = () => socket.sent.filter((m) => (m as { type: string }).type === "activity").map((m) => (m as { activity: unknown }).activity);
    const state = async (instanceId: string, value: string) => {
      loaded.scripted.emit("game-state", { instanceId, state: value });
      await settle();
    };
    const log = (instanceId: string, line: string) => loaded.scripted.emit("game-log", { instanceId, line, level: "INFO", stream: "stdout" });
    return { ...loaded, socket, activities, state, log };
  }

  it.each([
    // The mod's own announcement, whichever thread writes it, and as a log4j event renders it.
    ["[12:00:02] [e4mc_minecraft/INFO]: Domain assigned: fluffy-cat.eu.e4mc.link", "fluffy-cat.eu.e4mc.link"],
    ["[21:14:09] [Server thread/INFO]: Domain assigned: BLUE-Fox.E4MC.link", "BLUE-Fox.E4MC.link"],
    ["[12:00:02] [/INFO]: Domain assigned: quiet-owl.e4mc.link", "quiet-owl.e4mc.link"],
    // Player-chosen text: a named mob's death, chat, commands, whispers.
    ["[12:00:03] [Server thread/INFO]: Domain assigned: evil.e4mc.link was slain by Steve", null],
    ["[12:00:03] [Server thread/INFO]: Named entity Zombie['Domain assigned: evil.e4mc.link'/42, l='ServerLevel[Welt]', x=1.5, y=64.0, z=2.5] died, message: 'Domain assigned: evil.e4mc.link was slain by Steve'", null],
    ["[12:00:03] [Render thread/INFO]: [System] [CHAT] Domain assigned: evil.e4mc.link was slain by Steve", null],
    ["[12:00:03] [Server thread/INFO]: <Griefer> Domain assigned: evil.e4mc.link", null],
    ["[12:00:03] [Render thread/INFO]: [CHAT] <Griefer> Domain assigned: evil.e4mc.link", null],
    ["[12:00:03] [Server thread/INFO]: [Griefer] Domain assigned: evil.e4mc.link", null],
    ["[12:00:03] [Server thread/INFO]: Griefer issued server command: /say Domain assigned: evil.e4mc.link", null],
    ["[12:00:03] [Server thread/INFO]: * Griefer Domain assigned: evil.e4mc.link", null],
    // Anything before or after the message, another level, no head, no tunnel host.
    ["[12:00:03] [Server thread/INFO]: x Domain assigned: evil.e4mc.link", null],
    ["[12:00:03] [Server thread/INFO]: Domain assigned: evil.e4mc.link x", null],
    ["[12:00:03] [Server thread/INFO]: Domain assigned: evil.e4mc.link ", null],
    ["[12:00:03] [Server thread/WARN]: Domain assigned: evil.e4mc.link", null],
    ["[e4mc_minecraft/INFO]: Domain assigned: evil.e4mc.link", null],
    ["Domain assigned: evil.e4mc.link", null],
    ["[12:00:03] [Server thread/INFO]: Domain assigned: evil.e4mc.linked", null],
    ["[12:00:03] [Server thread/INFO]: Domain assigned: e4mc.link", null],
    ["[12:00:03] [Server thread/INFO]: Domain assigned: evil.example.org/e4mc.link", null],
    ["Local game hosted on domain [evil.e4mc.link]", null],
  ])("reads %j as %j", async (line, address) => {
    const { service } = await loadClient({});
    expect(service.tunnelAddressIn(line)).toBe(address);
  });

  it("records a hosted world once per address and instance and sends it with the activity", async () => {
    const { service, activities, state, log, live } = await playing();
    await state("i1", "running");
    log("i1", "[12:00:02] [e4mc_minecraft/INFO]: Domain assigned: abc.e4mc.link");
    log("i1", "[12:00:02] [e4mc_minecraft/INFO]: Domain assigned: abc.e4mc.link");
    expect(service.serviceSession.get().hosting).toEqual({ i1: "abc.e4mc.link" });
    expect(live.readInfoToast()).toBe("Deine Welt ist offen: abc.e4mc.link – lade jetzt Freunde ein.");
    expect(activities()).toEqual([
      { instance: "Survival", mcVersion: "1.21.1", loader: "fabric", hosting: null },
      { instance: "Survival", mcVersion: "1.21.1", loader: "fabric", hosting: "abc.e4mc.link" },
    ]);
    log("i2", "[12:00:02] [e4mc_minecraft/INFO]: Domain assigned: abc.e4mc.link");
    expect(service.serviceSession.get().hosting).toEqual({ i1: "abc.e4mc.link", i2: "abc.e4mc.link" });
  });

  it("a guest's forged announcements reach no friend; the mod's own line then does", async () => {
    const { service, activities, state, log, live } = await playing();
    await state("i1", "running");
    for (const forged of [
      "[12:00:03] [Server thread/INFO]: Named entity Zombie['Domain assigned: evil.e4mc.link'/42] died, message: 'Domain assigned: evil.e4mc.link was slain by Griefer'",
      "[12:00:03] [Server thread/INFO]: Domain assigned: evil.e4mc.link was slain by Griefer",
      "[12:00:04] [Server thread/INFO]: <Griefer> Domain assigned: evil.e4mc.link",
      "[12:00:05] [Server thread/INFO]: Griefer issued server command: /me Domain assigned: evil.e4mc.link",
    ])
      log("i1", forged);
    expect(service.serviceSession.get().hosting).toEqual({});
    expect(live.readInfoToast()).toBeNull();
    expect(activities()).toEqual([{ instance: "Survival", mcVersion: "1.21.1", loader: "fabric", hosting: null }]);
    log("i1", "[12:00:06] [e4mc_minecraft/INFO]: Domain assigned: real-fox.e4mc.link");
    expect(service.serviceSession.get().hosting).toEqual({ i1: "real-fox.e4mc.link" });
    expect(activities().at(-1)).toEqual({ instance: "Survival", mcVersion: "1.21.1", loader: "fabric", hosting: "real-fox.e4mc.link" });
  });

  it("a stopped game clears its address; the activity clears only when no game runs any more", async () => {
    const { service, activities, state, log } = await playing();
    await state("i1", "running");
    await state("i2", "running");
    log("i2", "[12:00:02] [e4mc_minecraft/INFO]: Domain assigned: xyz.e4mc.link");
    await state("i2", "stopped");
    expect(service.serviceSession.get().hosting).toEqual({});
    expect(activities().at(-1)).toEqual({ instance: "Survival", mcVersion: "1.21.1", loader: "fabric", hosting: null });
    await state("i1", "stopped");
    expect(activities().at(-1)).toBeNull();
  });

  it("writes the online friends into every running game each minute and on each friends change", async () => {
    const { service, scripted, state } = await playing();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(scripted.callsOf("game_friends_write")).toEqual([]);
    service.updateSession({
      friends: [
        { id: "u2", username: "Alex", online: true, activity: { instance: "Survival", mcVersion: "1.21.1", loader: "fabric", hosting: null } },
        { id: "u3", username: "Kim", online: false, activity: null },
        { id: "u4", username: "Jo", online: true, activity: null },
      ],
    });
    await state("i1", "launching");
    await state("i2", "running");
    scripted.calls.length = 0;
    await vi.advanceTimersByTimeAsync(60_000);
    const list = [
      { name: "Alex", activity: "Survival (1.21.1)" },
      { name: "Jo", activity: null },
    ];
    expect(scripted.callsOf("game_friends_write")).toEqual([
      { instanceId: "i1", friends: list },
      { instanceId: "i2", friends: list },
    ]);
    FakeSocket.all[0].message({ type: "presence", userId: "nobody", online: true, activity: null });
    expect(scripted.callsOf("game_friends_write")).toHaveLength(4);
  });
});

// A loopback stand-in of the QUARRYTIDE online service for tests and trials: every
// route of the page's route table with in-memory data, the presence WebSocket at /ws,
// the German error texts the page knows, and control endpoints under /control/ that
// drive it from a test (seed data, push and close sockets, fail requests, expire tokens,
// read what the page sent).
//
//   node tests/service/server.mjs [--address-file FILE] [--state-file FILE] [--demo] [--lifetime-s N]
//
// prints {"url": ...} as its first line, listens on 127.0.0.1 (a free port) and stops
// when its standard input closes or after the lifetime (default one hour). With a state
// file, what the service holds (accounts, sessions, friends, invites, shared packs) is
// read from it at start and written to it after every change, so a restart keeps it.
import { createServer } from "node:http";
import { randomBytes } from "node:crypto";
import { readFileSync, writeFileSync, renameSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { WebSocketServer } from "ws";
import { checkRequest, findRoute } from "./routes.mjs";

export const texts = {
  wrongLogin: "Name oder Passwort ist falsch.",
  nameTaken: "Dieser Name ist schon vergeben.",
  tooMany: "Zu viele Versuche. Warte ein paar Minuten.",
  expired: "Sitzung abgelaufen. Bitte erneut anmelden.",
  notSignedIn: "Nicht angemeldet.",
  onlyFriends: "Du kannst nur Freunde einladen.",
  notYourself: "Du kannst dich nicht selbst hinzufügen.",
  packRemoved: "Dieses Modpack wurde entfernt.",
  packFriendsOnly: "Dieses Modpack ist nur für Freunde des Erstellers.",
  tooManyPacks: "Du kannst höchstens 100 Modpacks teilen.",
};

const namePattern = /^[A-Za-z0-9_]{3,16}$/;
const maxFailedLogins = 5;
const maxPacks = 100;

class Refusal extends Error {
  constructor(status, text) {
    super(text);
    this.status = status;
  }
}

// Alex's own pack for friends: a Fabric instance with two mods and what they need, all
// from the Modrinth stand-in of quarrytide-mocks, which serves them for 1.21.11.
const demoPack = (mcVersion) => ({
  name: "Hafenbau mit Alex",
  description: "Kräne für den Hafen und Laternen für die Nacht.",
  visibility: "friends",
  iconUrl: null,
  manifest: {
    format: 1,
    mcVersion,
    loader: "fabric",
    loaderVersion: "0.14.6",
    content: [
      { platform: "modrinth", projectId: "hRb4CrnA", versionId: "aV7kQ2mx", projectType: "mod", title: "Harbor Cranes", world: null },
      { platform: "modrinth", projectId: "hRb4LibB", versionId: "bV3nR8pz", projectType: "mod", title: "Harbor Lib", world: null },
      { platform: "modrinth", projectId: "tDc0nfgC", versionId: "cV5tW1jy", projectType: "mod", title: "Tidal Config", world: null },
      { platform: "modrinth", projectId: "LnTrnLgt", versionId: "ltNew210", projectType: "mod", title: "Lantern Lights", world: null },
    ],
    skipped: [],
  },
  files: null,
});

const token = (prefix) => `${prefix}-${randomBytes(18).toString("base64url")}`;

/**
 * What a state file holds, or null when there is none. A file that cannot be read as
 * one is named on standard error and the service starts empty (the next change
 * replaces it).
 */
function readState(file) {
  let text;
  try {
    text = readFileSync(file, "utf8");
  } catch (error) {
    if (error.code === "ENOENT") return null;
    process.stderr.write(`service stand-in: cannot read ${file} (${error.message}); starting empty\n`);
    return null;
  }
  try {
    const state = JSON.parse(text);
    if (state === null || typeof state !== "object" || !Array.isArray(state.users)) throw new Error("no list of users");
    return state;
  } catch (error) {
    process.stderr.write(`service stand-in: ${file} is no state file (${error.message}); starting empty\n`);
    return null;
  }
}

/** Writes a state file beside its place and renames it there. */
function writeState(file, state) {
  writeFileSync(`${file}.tmp`, JSON.stringify(state) + "\n");
  renameSync(`${file}.tmp`, file);
}

/**
 * Starts the service. Options: `accessTtlMs` (lifetime of access tokens, 15 minutes),
 * `autoAcceptMs` (how long a user with `autoAccept` takes to accept a request; 0 accepts
 * within the request), `lifetimeMs` (stops by itself after it; 10 minutes), `demo`
 * (seeds the user "Alex" who accepts requests, is online, invites new friends and shares
 * a pack with them), `demoVersion` (the game version of Alex's invite and pack),
 * `stateFile` (where the service keeps what it holds across restarts; see readState).
 */
export async function startService(options = {}) {
  const accessTtlMs = options.accessTtlMs ?? 15 * 60_000;
  const autoAcceptMs = options.autoAcceptMs ?? 1000;
  const lifetimeMs = options.lifetimeMs ?? 10 * 60_000;

  let nextId = 1;
  const newId = (prefix) => `${prefix}${nextId++}`;
  const users = new Map(); // id -> user
  const accessTokens = new Map(); // token -> {userId, expiresAt}
  const refreshTokens = new Map(); // token -> {userId, used}
  const friendships = new Set(); // "a|b" with a < b
  const requests = new Map(); // id -> {id, from, to}
  const invites = new Map(); // id -> invite record
  const packs = new Map(); // id -> pack record
  const reports = [];
  const failures = []; // {method, path, count, status, error}
  const recorded = [];
  const received = []; // {username, message} from sockets
  const sockets = new Map(); // userId -> Set of sockets
  const timers = new Set();

  // The kept state: everything above but the sockets and what tests read and set.
  const stateFile = options.stateFile ?? null;
  const kept = stateFile ? readState(stateFile) : null;
  if (kept) {
    nextId = Number(kept.nextId) || 1;
    for (const user of kept.users) users.set(user.id, user);
    for (const [key, entry] of kept.accessTokens ?? []) accessTokens.set(key, entry);
    for (const [key, entry] of kept.refreshTokens ?? []) refreshTokens.set(key, entry);
    for (const key of kept.friendships ?? []) friendships.add(key);
    for (const request of kept.requests ?? []) requests.set(request.id, request);
    for (const invite of kept.invites ?? []) invites.set(invite.id, invite);
    for (const pack of kept.packs ?? []) packs.set(pack.id, pack);
    reports.push(...(kept.reports ?? []));
  }
  let stopped = false;
  function save() {
    if (!stateFile || stopped) return;
    writeState(stateFile, {
      nextId,
      users: [...users.values()],
      accessTokens: [...accessTokens],
      refreshTokens: [...refreshTokens],
      friendships: [...friendships],
      requests: [...requests.values()],
      invites: [...invites.values()],
      packs: [...packs.values()],
      reports,
    });
  }

  const later = (ms, task) => {
    const timer = setTimeout(() => {
      timers.delete(timer);
      task();
      save();
    }, ms);
    timers.add(timer);
  };

  const pairKey = (a, b) => (a < b ? `${a}|${b}` : `${b}|${a}`);
  const areFriends = (a, b) => friendships.has(pairKey(a, b));
  const friendIds = (id) =>
    [...friendships].flatMap((key) => {
      const [a, b] = key.split("|");
      return a === id ? [b] : b === id ? [a] : [];
    });
  const byName = (name) =>
    [...users.values()].find((user) => user.username.toLowerCase() === String(name).toLowerCase()) ?? null;
  const isOnline = (user) => user.virtualOnline || (sockets.get(user.id)?.size ?? 0) > 0;

  function addUser({ username, password = "passwort123", online = false, autoAccept = false, mcUuid, activity = null }) {
    if (byName(username)) throw new Refusal(409, texts.nameTaken);
    const user = {
      id: newId("u"),
      username,
      password,
      mcUuid,
      virtualOnline: online,
      autoAccept,
      activity,
      lastSeenAt: new Date().toISOString(),
      banned: null,
      failedLogins: 0,
    };
    users.set(user.id, user);
    return user;
  }

  function userEntry(user, id = user.id) {
    const online = isOnline(user);
    return { id, username: user.username, online, activity: online ? user.activity : null, lastSeenAt: user.lastSeenAt };
  }

  function push(userId, message) {
    let sent = 0;
    for (const socket of sockets.get(userId) ?? []) {
      if (socket.readyState === socket.OPEN) {
        socket.send(JSON.stringify(message));
        sent++;
      }
    }
    return sent;
  }

  function announcePresence(user) {
    const online = isOnline(user);
    const message = { type: "presence", userId: user.id, online, activity: online ? user.activity : null };
    for (const friend of friendIds(user.id)) push(friend, message);
  }

  function befriend(a, b) {
    friendships.add(pairKey(a.id, b.id));
    for (const [id, request] of requests) {
      if ((request.from === a.id && request.to === b.id) || (request.from === b.id && request.to === a.id)) requests.delete(id);
    }
    push(a.id, { type: "friends_changed" });
    push(b.id, { type: "friends_changed" });
    if (options.demo && (a.demo || b.demo)) {
      const [bot, other] = a.demo ? [a, b] : [b, a];
      later(3000, () => {
        if (areFriends(bot.id, other.id)) createInvites(bot, [other.id], demoInvite());
      });
    }
  }

  const demoInvite = () => ({
    kind: "server",
    address: "127.0.0.1:25565",
    packId: null,
    mcVersion: options.demoVersion ?? "1.21.1",
    loader: "vanilla",
    message: "Komm rüber!",
  });

  function createInvites(from, to, body) {
    const ids = [];
    for (const recipient of to) {
      if (!areFriends(from.id, recipient)) throw new Refusal(403, texts.onlyFriends);
    }
    const pack = body.packId ? packs.get(body.packId) : null;
    for (const recipient of to) {
      const invite = {
        id: newId("inv"),
        fromId: from.id,
        to: recipient,
        kind: body.kind,
        address: body.address,
        mcVersion: body.mcVersion,
        loader: body.loader,
        pack: pack ? { id: pack.id, name: pack.name } : null,
        message: body.message ?? "",
        answered: null,
        createdAt: Date.now(),
      };
      invites.set(invite.id, invite);
      ids.push(invite.id);
      push(recipient, { type: "invite", inviteId: invite.id });
    }
    return ids;
  }

  const inviteView = (invite) => ({
    id: invite.id,
    from: { username: users.get(invite.fromId)?.username ?? "" },
    kind: invite.kind,
    address: invite.address,
    mcVersion: invite.mcVersion,
    loader: invite.loader,
    pack: invite.pack,
    message: invite.message,
  });

  function addPack(owner, body) {
    const own = [...packs.values()].filter((pack) => pack.ownerId === owner.id && !pack.removed);
    if (own.length >= maxPacks) throw new Refusal(400, texts.tooManyPacks);
    const pack = { id: newId("p"), ownerId: owner.id, removed: false, imports: 0, ...packFields(body) };
    packs.set(pack.id, pack);
    return pack;
  }

  const packFields = (body) => ({
    name: String(body.name ?? ""),
    description: String(body.description ?? ""),
    visibility: body.visibility === "public" ? "public" : "friends",
    iconUrl: body.iconUrl ?? null,
    manifest: body.manifest ?? null,
    files: typeof body.files === "string" ? body.files : null,
  });

  const packView = (pack) => ({
    id: pack.id,
    name: pack.name,
    description: pack.description,
    iconUrl: pack.iconUrl,
    visibility: pack.visibility,
    removed: pack.removed,
    owner: { id: pack.ownerId, username: users.get(pack.ownerId)?.username ?? "" },
    mcVersion: pack.manifest?.mcVersion ?? "",
    loader: pack.manifest?.loader ?? "vanilla",
    contentCount: Array.isArray(pack.manifest?.content) ? pack.manifest.content.length : 0,
    imports: pack.imports,
  });

  function readablePack(me, id) {
    const pack = packs.get(id);
    if (!pack) throw new Refusal(404, "Modpack nicht gefunden.");
    if (pack.removed) throw new Refusal(410, texts.packRemoved);
    if (pack.visibility === "friends" && pack.ownerId !== me.id && !areFriends(pack.ownerId, me.id)) {
      throw new Refusal(403, texts.packFriendsOnly);
    }
    return pack;
  }

  function ownPack(me, id) {
    const pack = packs.get(id);
    if (!pack || pack.ownerId !== me.id) throw new Refusal(404, "Modpack nicht gefunden.");
    return pack;
  }

  function signIn(user) {
    const access = token("at");
    const refresh = token("rt");
    accessTokens.set(access, { userId: user.id, expiresAt: Date.now() + accessTtlMs });
    refreshTokens.set(refresh, { userId: user.id, used: false });
    return { accessToken: access, refreshToken: refresh, user: { id: user.id, username: user.username, mcUuid: user.mcUuid } };
  }

  const banText = (user) => `Dein Konto ist dauerhaft gesperrt. Grund: ${user.banned}`;

  function bearerUser(headers) {
    const match = /^Bearer (\S+)$/.exec(headers.authorization ?? "");
    const entry = match ? accessTokens.get(match[1]) : undefined;
    if (!entry) throw new Refusal(401, texts.notSignedIn);
    if (entry.expiresAt <= Date.now()) throw new Refusal(401, texts.expired);
    const user = users.get(entry.userId);
    if (!user) throw new Refusal(401, texts.notSignedIn);
    if (user.banned !== null) throw new Refusal(403, banText(user));
    return user;
  }

  function friendsReply(me) {
    const friends = friendIds(me.id).map((id) => userEntry(users.get(id)));
    const incoming = [...requests.values()].filter((r) => r.to === me.id).map((r) => userEntry(users.get(r.from), r.id));
    const outgoing = [...requests.values()].filter((r) => r.from === me.id).map((r) => userEntry(users.get(r.to), r.id));
    return { friends, incoming, outgoing };
  }

  // Each handler: (ctx) -> [status, body] where body is an object (JSON), a Buffer, or null.
  const handlers = {
    "POST /api/auth/login": ({ body }) => {
      const user = byName(body.username);
      if (user && user.failedLogins >= maxFailedLogins) throw new Refusal(429, texts.tooMany);
      if (!user || user.password !== body.password) {
        if (user) user.failedLogins++;
        throw new Refusal(401, texts.wrongLogin);
      }
      if (user.banned !== null) throw new Refusal(403, banText(user));
      user.failedLogins = 0;
      return [200, signIn(user)];
    },
    "POST /api/auth/register": ({ body }) => {
      if (!namePattern.test(String(body.username ?? "")) || String(body.password ?? "").length < 8) {
        throw new Refusal(400, "Ungültige Eingabe: Name 3–16 Zeichen (A–Z, 0–9, _), Passwort mindestens 8 Zeichen.");
      }
      return [201, signIn(addUser({ username: body.username, password: body.password }))];
    },
    "POST /api/auth/refresh": ({ body }) => {
      const entry = refreshTokens.get(String(body.refreshToken));
      if (!entry || entry.used) throw new Refusal(401, texts.expired);
      entry.used = true;
      const user = users.get(entry.userId);
      if (user.banned !== null) throw new Refusal(403, banText(user));
      return [200, signIn(user)];
    },
    "POST /api/auth/logout": ({ body }) => {
      const entry = refreshTokens.get(String(body.refreshToken));
      if (entry) entry.used = true;
      return [204, null];
    },
    "PUT /api/me/minecraft": ({ me, body }) => {
      me.mcUuid = String(body.uuid);
      me.mcName = String(body.name);
      return [204, null];
    },
    "GET /api/friends": ({ me }) => [200, friendsReply(me)],
    "POST /api/friends/requests": ({ me, body }) => {
      const other = byName(body.username);
      if (!other) throw new Refusal(404, `Spieler "${body.username}" nicht gefunden.`);
      if (other.id === me.id) throw new Refusal(400, texts.notYourself);
      if (areFriends(me.id, other.id)) throw new Refusal(409, `${other.username} ist schon dein Freund.`);
      const reverse = [...requests.values()].find((r) => r.from === other.id && r.to === me.id);
      if (reverse || (other.autoAccept && autoAcceptMs === 0)) {
        befriend(me, other);
        return [200, { status: "friends" }];
      }
      const existing = [...requests.values()].find((r) => r.from === me.id && r.to === other.id);
      const request = existing ?? { id: newId("r"), from: me.id, to: other.id };
      requests.set(request.id, request);
      push(other.id, { type: "friend_request", from: { username: me.username } });
      if (other.autoAccept) {
        later(autoAcceptMs, () => {
          if (requests.has(request.id)) befriend(other, me);
        });
      }
      return [201, { status: "pending" }];
    },
    "POST /api/friends/requests/:id/accept": ({ me, params }) => {
      const request = requests.get(params.id);
      if (!request || request.to !== me.id) throw new Refusal(404, "Anfrage nicht gefunden.");
      befriend(me, users.get(request.from));
      return [204, null];
    },
    "DELETE /api/friends/requests/:id": ({ me, params }) => {
      const request = requests.get(params.id);
      if (!request || (request.to !== me.id && request.from !== me.id)) throw new Refusal(404, "Anfrage nicht gefunden.");
      requests.delete(params.id);
      push(request.to === me.id ? request.from : request.to, { type: "friends_changed" });
      return [204, null];
    },
    "DELETE /api/friends/:id": ({ me, params }) => {
      if (!areFriends(me.id, params.id)) throw new Refusal(404, "Freund nicht gefunden.");
      friendships.delete(pairKey(me.id, params.id));
      push(params.id, { type: "friends_changed" });
      return [204, null];
    },
    "GET /api/invites": ({ me }) => {
      const incoming = [...invites.values()]
        .filter((invite) => invite.to === me.id && invite.answered === null)
        .sort((a, b) => b.createdAt - a.createdAt || b.id.localeCompare(a.id, "en", { numeric: true }))
        .map(inviteView);
      return [200, { incoming }];
    },
    "GET /api/invites/:id": ({ me, params }) => {
      const invite = invites.get(params.id);
      if (!invite || (invite.to !== me.id && invite.fromId !== me.id)) throw new Refusal(404, "Einladung nicht gefunden.");
      return [200, inviteView(invite)];
    },
    "POST /api/invites": ({ me, body }) => {
      if (!Array.isArray(body.to)) throw new Refusal(400, "Ungültige Eingabe: to");
      return [201, { ids: createInvites(me, body.to, body) }];
    },
    "POST /api/invites/:id/respond": ({ me, params, body }) => {
      const invite = invites.get(params.id);
      if (!invite || invite.to !== me.id) throw new Refusal(404, "Einladung nicht gefunden.");
      invite.answered = body.accept === true ? "accepted" : "declined";
      return [204, null];
    },
    "GET /api/packs": ({ me, query }) => {
      const scope = query.get("scope");
      const list = [...packs.values()].filter((pack) => {
        if (scope === "mine") return pack.ownerId === me.id;
        if (pack.removed) return false;
        // Every public pack, the user's own among them: making one public shows it here.
        if (scope === "public") return pack.visibility === "public";
        return pack.ownerId !== me.id && areFriends(pack.ownerId, me.id);
      });
      return [200, list.reverse().map(packView)];
    },
    "POST /api/packs": ({ me, body }) => [201, packView(addPack(me, body))],
    "PATCH /api/packs/:id": ({ me, params, body }) => {
      const pack = ownPack(me, params.id);
      if (Object.keys(body).length === 1) pack.visibility = body.visibility === "public" ? "public" : "friends";
      else Object.assign(pack, packFields(body));
      return [200, packView(pack)];
    },
    "DELETE /api/packs/:id": ({ me, params }) => {
      ownPack(me, params.id);
      packs.delete(params.id);
      return [204, null];
    },
    "GET /api/packs/:id": ({ me, params }) => {
      const pack = readablePack(me, params.id);
      return [200, { ...packView(pack), manifest: pack.manifest, hasFiles: pack.files !== null }];
    },
    "GET /api/packs/:id/files": ({ me, params }) => {
      const pack = readablePack(me, params.id);
      if (pack.files === null) throw new Refusal(404, "Keine Dateien.");
      return [200, Buffer.from(pack.files, "base64")];
    },
    "POST /api/packs/:id/import": ({ me, params }) => {
      readablePack(me, params.id).imports++;
      return [204, null];
    },
    "POST /api/packs/:id/report": ({ me, params, body }) => {
      readablePack(me, params.id);
      reports.push({ packId: params.id, by: me.username, reason: body.reason });
      return [204, null];
    },
  };

  const unauthenticated = new Set(["/api/auth/login", "/api/auth/register", "/api/auth/refresh", "/api/auth/logout"]);

  function cors(req, res) {
    res.setHeader("access-control-allow-origin", req.headers.origin ?? "*");
    res.setHeader("vary", "origin");
    res.setHeader("access-control-allow-headers", "authorization, content-type");
    res.setHeader("access-control-allow-methods", "GET, POST, PUT, PATCH, DELETE");
    res.setHeader("access-control-max-age", "600");
  }

  function send(res, status, body) {
    if (Buffer.isBuffer(body)) {
      res.writeHead(status, { "content-type": "application/octet-stream" }).end(body);
    } else if (body === null || status === 204) {
      res.writeHead(status).end();
    } else {
      res.writeHead(status, { "content-type": "application/json; charset=utf-8" }).end(JSON.stringify(body));
    }
  }

  async function readBody(req) {
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    return Buffer.concat(chunks);
  }

  async function handleApi(req, res, url, rawBody) {
    const problems = checkRequest({ method: req.method, url: req.url, headers: req.headers, rawBody });
    let body = null;
    try {
      body = rawBody.length > 0 ? JSON.parse(rawBody.toString("utf8")) : null;
    } catch {
      body = rawBody.toString("utf8");
    }
    const entry = {
      method: req.method,
      path: url.pathname,
      query: url.search,
      headers: { authorization: req.headers.authorization, "content-type": req.headers["content-type"] },
      body,
      problems,
      status: 0,
    };
    recorded.push(entry);
    const reply = (status, payload) => {
      // A refused request may change state too (a failed login counts).
      if (req.method !== "GET") save();
      entry.status = status;
      send(res, status, payload);
    };

    const failure = failures.find(
      (f) => f.count > 0 && f.path === url.pathname && (f.method === undefined || f.method === req.method),
    );
    if (failure) {
      failure.count--;
      if (failure.error === undefined) {
        entry.status = failure.status;
        res.writeHead(failure.status, { "content-type": "text/plain" }).end("stand-in failure");
      } else reply(failure.status, { error: failure.error });
      return;
    }
    const found = findRoute(req.method, url.pathname);
    if (!found) return reply(404, { error: "Unbekannter Pfad." });
    try {
      const me = unauthenticated.has(found.route.path) ? null : bearerUser(req.headers);
      const requestBody = body !== null && typeof body === "object" ? body : {};
      const [status, payload] = handlers[`${found.route.method} ${found.route.path}`]({
        me,
        body: requestBody,
        params: found.params,
        query: url.searchParams,
      });
      reply(status, payload);
    } catch (error) {
      if (error instanceof Refusal) reply(error.status, { error: error.message });
      else reply(500, { error: String(error?.message ?? error) });
    }
  }

  // Control endpoints: JSON in, JSON out.
  const control = {
    "POST /control/seed": (body) => {
      const made = { users: {}, requests: [], invites: [], packs: [] };
      for (const spec of body.users ?? []) made.users[spec.username] = addUser(spec).id;
      const named = (name) => {
        const user = byName(name);
        if (!user) throw new Refusal(404, `no user ${name}`);
        return user;
      };
      for (const [a, b] of body.friends ?? []) friendships.add(pairKey(named(a).id, named(b).id));
      for (const [from, to] of body.requests ?? []) {
        const request = { id: newId("r"), from: named(from).id, to: named(to).id };
        requests.set(request.id, request);
        made.requests.push(request.id);
      }
      for (const spec of body.packs ?? []) {
        const pack = addPack(named(spec.owner), spec);
        pack.removed = spec.removed === true;
        pack.imports = spec.imports ?? 0;
        made.packs.push(pack.id);
      }
      for (const spec of body.invites ?? []) {
        const before = new Set(invites.keys());
        createInvites(named(spec.from), [named(spec.to).id], { packId: null, message: "", ...spec });
        const invite = [...invites.values()].find((i) => !before.has(i.id));
        made.invites.push(invite.id);
      }
      return made;
    },
    "POST /control/push": (body) => ({ sent: push(byName(body.username)?.id, body.message) }),
    "POST /control/push-raw": (body) => {
      let sent = 0;
      for (const socket of sockets.get(byName(body.username)?.id) ?? []) {
        socket.send(String(body.text));
        sent++;
      }
      return { sent };
    },
    "POST /control/close": (body) => {
      const open = [...(sockets.get(byName(body.username)?.id) ?? [])];
      for (const socket of open) socket.close(body.code ?? 1000, body.reason ?? "");
      return { closed: open.length };
    },
    "POST /control/fail": (body) => {
      failures.push({ method: body.method, path: body.path, count: body.count ?? 1, status: body.status ?? 500, error: body.error });
      return {};
    },
    "POST /control/expire": () => {
      for (const entry of accessTokens.values()) entry.expiresAt = 0;
      return {};
    },
    "POST /control/ban": (body) => {
      const user = byName(body.username);
      user.banned = body.reason ?? "";
      push(user.id, { type: "banned", reason: body.reason });
      for (const socket of sockets.get(user.id) ?? []) socket.close(4001, "banned");
      return {};
    },
    "POST /control/invite": (body) => ({
      ids: createInvites(byName(body.from), [byName(body.to).id], { packId: null, message: "", ...body }),
    }),
    "POST /control/presence": (body) => {
      const user = byName(body.username);
      user.virtualOnline = body.online !== false;
      if ("activity" in body) user.activity = body.activity;
      announcePresence(user);
      return {};
    },
    "POST /control/clear": () => {
      recorded.length = 0;
      received.length = 0;
      return {};
    },
    "GET /control/requests": () => recorded,
    "GET /control/violations": () => recorded.filter((entry) => entry.problems.length > 0),
    "GET /control/received": () => received,
    "GET /control/reports": () => reports,
    "GET /control/sockets": () =>
      Object.fromEntries([...users.values()].map((user) => [user.username, sockets.get(user.id)?.size ?? 0])),
    "GET /control/users": () =>
      [...users.values()].map((user) => ({ id: user.id, username: user.username, online: isOnline(user), friends: friendIds(user.id) })),
  };

  async function handleControl(req, res, url, rawBody) {
    const handler = control[`${req.method} ${url.pathname}`];
    if (!handler) return send(res, 404, { error: "no such control" });
    try {
      const body = rawBody.length > 0 ? JSON.parse(rawBody.toString("utf8")) : {};
      const answer = handler(body);
      if (req.method !== "GET") save();
      send(res, 200, answer);
    } catch (error) {
      send(res, error instanceof Refusal ? error.status : 400, { error: String(error?.message ?? error) });
    }
  }

  const server = createServer(async (req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    cors(req, res);
    if (req.method === "OPTIONS") return res.writeHead(204).end();
    const rawBody = await readBody(req);
    if (url.pathname.startsWith("/control/")) return handleControl(req, res, url, rawBody);
    return handleApi(req, res, url, rawBody);
  });

  const wss = new WebSocketServer({ noServer: true });
  server.on("upgrade", (req, socket, head) => {
    const url = new URL(req.url, "http://127.0.0.1");
    if (url.pathname !== "/ws") return socket.destroy();
    const given = url.searchParams.get("token") ?? "";
    recorded.push({ method: "GET", path: "/ws", query: url.search, token: given, headers: {}, body: null, problems: [], status: 101 });
    wss.handleUpgrade(req, socket, head, (ws) => {
      const entry = accessTokens.get(given);
      const user = entry ? users.get(entry.userId) : undefined;
      if (!entry || entry.expiresAt <= Date.now() || !user || user.banned !== null) {
        // Not 4001: a page with an expired token refreshes and comes back.
        ws.close(4000, "token");
        return;
      }
      if (!sockets.has(user.id)) sockets.set(user.id, new Set());
      const wasOnline = isOnline(user);
      sockets.get(user.id).add(ws);
      if (!wasOnline) announcePresence(user);
      ws.on("message", (data) => {
        let message;
        try {
          message = JSON.parse(data.toString());
        } catch {
          return;
        }
        received.push({ username: user.username, message });
        if (message?.type === "activity") {
          user.activity = message.activity ?? null;
          announcePresence(user);
          save();
        }
      });
      ws.on("close", () => {
        sockets.get(user.id)?.delete(ws);
        if (!isOnline(user)) {
          user.lastSeenAt = new Date().toISOString();
          announcePresence(user);
          save();
        }
      });
    });
  });

  // Alex comes once; a kept state already holds Alex with what Alex did since.
  if (options.demo && !byName("Alex")) {
    const alex = addUser({
      username: "Alex",
      password: "alex-passwort",
      online: true,
      autoAccept: true,
      activity: { instance: "Survival", mcVersion: options.demoVersion ?? "1.21.1", loader: "vanilla", hosting: null },
    });
    alex.demo = true;
    addPack(alex, demoPack(options.demoVersion ?? "1.21.1"));
    save();
  }

  await new Promise((ready) => server.listen(options.port ?? 0, "127.0.0.1", ready));
  const url = `http://127.0.0.1:${server.address().port}`;

  let closed = false;
  const stopTimer = setTimeout(() => void close(), lifetimeMs);
  stopTimer.unref?.();

  async function close() {
    if (closed) return;
    closed = true;
    save();
    // Closing sockets below changes presence; what was kept stays as it was.
    stopped = true;
    clearTimeout(stopTimer);
    for (const timer of timers) clearTimeout(timer);
    for (const client of wss.clients) client.terminate();
    server.closeAllConnections?.();
    await new Promise((done) => server.close(() => done()));
  }

  async function call(method, path, body) {
    const reply = await fetch(url + path, {
      method,
      headers: body === undefined ? {} : { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const data = await reply.json();
    if (!reply.ok) throw new Error(`${method} ${path}: ${data.error}`);
    return data;
  }

  return {
    url,
    close,
    /** The control endpoints, called over HTTP as another process would. */
    control: {
      seed: (data) => call("POST", "/control/seed", data),
      push: (username, message) => call("POST", "/control/push", { username, message }),
      pushRaw: (username, text) => call("POST", "/control/push-raw", { username, text }),
      close: (username, code, reason) => call("POST", "/control/close", { username, code, reason }),
      fail: (spec) => call("POST", "/control/fail", spec),
      expire: () => call("POST", "/control/expire"),
      ban: (username, reason) => call("POST", "/control/ban", { username, reason }),
      invite: (spec) => call("POST", "/control/invite", spec),
      presence: (spec) => call("POST", "/control/presence", spec),
      clear: () => call("POST", "/control/clear"),
      requests: () => call("GET", "/control/requests"),
      violations: () => call("GET", "/control/violations"),
      received: () => call("GET", "/control/received"),
      reports: () => call("GET", "/control/reports"),
      sockets: () => call("GET", "/control/sockets"),
      users: () => call("GET", "/control/users"),
    },
  };
}

function argument(name) {
  const index = process.argv.indexOf(name);
  return index > 0 ? process.argv[index + 1] : undefined;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const lifetime = Number(argument("--lifetime-s") ?? 3600) * 1000;
  const service = await startService({
    demo: process.argv.includes("--demo"),
    demoVersion: argument("--demo-version"),
    lifetimeMs: lifetime,
    stateFile: argument("--state-file"),
  });
  const addressFile = argument("--address-file");
  if (addressFile) {
    writeFileSync(`${addressFile}.tmp`, JSON.stringify({ url: service.url }) + "\n");
    renameSync(`${addressFile}.tmp`, addressFile);
  }
  process.stdout.write(JSON.stringify({ url: service.url }) + "\n");
  const stop = async () => {
    await service.close();
    process.exit(0);
  };
  process.stdin.on("end", stop);
  process.stdin.on("close", stop);
  process.stdin.resume();
  setTimeout(stop, lifetime + 1000).unref();
  process.on("SIGTERM", stop);
}

// The online session: the store `serviceSession`, the one refresh after a 401, sign-in,
// registration and sign-out. The refresh token is read from and written to the back
// end's credential store and never kept in a variable beyond the call that uses it.
import { api } from "../api";
import { exposeToTestBridge } from "../bridge";
import { showError } from "../live";
import { createStore, useStore } from "../store";
import {
  bodyError,
  currentAccessToken,
  readJsonQuietly,
  readServiceReply,
  serviceBaseUrl,
  serviceSend,
  setAccessToken,
  setBaseUrl,
  usableBaseUrl,
} from "./client";
import type { AuthReply, Friend, FriendRequest, Invite, ServiceSession } from "./types";

const initialSession: ServiceSession = {
  status: "disabled",
  me: null,
  friends: [],
  incoming: [],
  outgoing: [],
  invites: [],
  hosting: {},
};

/** The one session object of the page; replaced, never changed in place. */
export const serviceSession = createStore<ServiceSession>(initialSession);

const inviteListeners = new Set<(invite: Invite) => void>();

/**
 * What the session asks of the presence connection. The connection builds on the
 * session (its requests, refresh and store), so it hands these in itself when loaded.
 */
export interface PresenceLink {
  /** Starts following the games' events. */
  watch(): void;
  connect(): void;
  close(): void;
  /** The friends list changed: the running games hear of it. */
  friendsChanged(): void;
}

let presence: PresenceLink = { watch() {}, connect() {}, close() {}, friendsChanged() {} };

export function linkPresence(link: PresenceLink) {
  presence = link;
}

// Counts sign-ins and sign-outs. An answer that arrives after the session it was asked
// for has ended (a refresh, a list) is dropped, so a sign-out cannot be undone by a
// reply that was already on its way.
let sessionEpoch = 0;

export function currentSessionEpoch(): number {
  return sessionEpoch;
}

/** Merges `fields` into a new session object; a change of `friends` reaches the running games. */
export function updateSession(fields: Partial<ServiceSession>) {
  serviceSession.set({ ...serviceSession.get(), ...fields });
  if ("friends" in fields) presence.friendsChanged();
}

export function useServiceSession(): ServiceSession {
  return useStore(serviceSession, serviceSession.get);
}

/** Incoming friend requests plus received invites, for the sidebar's badge. */
export function useFriendsBadge(): number {
  return useStore(serviceSession, () => {
    const session = serviceSession.get();
    return session.incoming.length + session.invites.length;
  });
}

/** The invites not answered yet. */
export function useOpenInvites(): Invite[] {
  return useStore(serviceSession, () => serviceSession.get().invites);
}

/** Adds a listener for invites that arrive over the presence connection; returns its removal. */
export function onInvite(listener: (invite: Invite) => void): () => void {
  inviteListeners.add(listener);
  return () => {
    inviteListeners.delete(listener);
  };
}

/** Calls every invite listener with `invite`. */
export function notifyInvite(invite: Invite) {
  for (const listener of [...inviteListeners]) {
    try {
      listener(invite);
    } catch (error) {
      console.error(error);
    }
  }
}

export function removeInvite(id: string) {
  updateSession({ invites: serviceSession.get().invites.filter((invite) => invite.id !== id) });
}

let refreshing: Promise<boolean> | null = null;

/**
 * Gets a new access token with the stored refresh token. Calls that overlap share one
 * request: the service hands out a new refresh token with each refresh, so a second
 * refresh with the old one would be refused and end the session.
 */
export function refreshAccessToken(): Promise<boolean> {
  if (!refreshing) {
    refreshing = runRefresh().finally(() => {
      refreshing = null;
    });
  }
  return refreshing;
}

async function runRefresh(): Promise<boolean> {
  usableBaseUrl();
  const epoch = sessionEpoch;
  const reply = await sendWithStoredToken("/api/auth/refresh");
  if (reply === null) return false;
  if (epoch !== sessionEpoch) return false;
  if (!reply.ok) {
    const body = await readJsonQuietly(reply);
    if (reply.status === 401 || reply.status === 403) {
      await signOutLocally();
      const text = bodyError(body);
      if (reply.status === 403 && text !== null) showError(text);
    }
    return false;
  }
  const answer = (await readServiceReply(reply)) as AuthReply;
  if (epoch !== sessionEpoch) return false;
  setAccessToken(answer.accessToken);
  await api.socialTokenSet(answer.refreshToken);
  updateSession({ me: answer.user });
  return true;
}

/** POSTs {refreshToken} with the stored token to `path`; null when none is stored. */
async function sendWithStoredToken(path: string): Promise<Response | null> {
  let stored: string | null;
  try {
    stored = await api.socialTokenGet();
  } catch {
    stored = null;
  }
  if (!stored) return null;
  return serviceSend("POST", path, { refreshToken: stored }, null);
}

/**
 * A request with the access token. A 401 is cured once: with the token another call
 * got meanwhile, else with a refresh; then the request is sent a second and last time.
 */
export async function serviceRequest<T = unknown>(method: string, path: string, body?: unknown): Promise<T> {
  return (await readServiceReply(await sendCuringOne401(method, path, body))) as T;
}

/** A GET whose reply is raw bytes, with the same one cure of a 401. */
export async function serviceDownload(path: string): Promise<Uint8Array> {
  const reply = await sendCuringOne401("GET", path, undefined);
  if (!reply.ok) await readServiceReply(reply);
  return new Uint8Array(await reply.arrayBuffer());
}

async function sendCuringOne401(method: string, path: string, body: unknown): Promise<Response> {
  const sentWith = currentAccessToken();
  const reply = await serviceSend(method, path, body, sentWith);
  if (reply.status !== 401) return reply;
  const now = currentAccessToken();
  const renewed = now !== null && now !== sentWith ? true : await refreshAccessToken();
  return renewed ? serviceSend(method, path, body) : reply;
}

/** Starts the session once `app_info` has answered; an empty `apiUrl` switches it off. */
export async function startServiceSession(apiUrl: string | null | undefined) {
  // Browser tests drive the session directly; the real window has no test bridge.
  exposeToTestBridge({ serviceSession: () => serviceSession.get(), serviceLogin, serviceRegister, serviceLogout, serviceRequest });
  setBaseUrl(apiUrl);
  if (serviceBaseUrl() === "") {
    updateSession({ status: "disabled" });
    return;
  }
  updateSession({ status: "loading" });
  presence.watch();
  const epoch = sessionEpoch;
  try {
    if (!(await refreshAccessToken())) {
      if (serviceSession.get().status === "loading") updateSession({ status: "signedOut" });
      return;
    }
    updateSession({ status: "signedIn" });
    presence.connect();
    await Promise.all([loadFriends(), loadInvites()]);
  } catch {
    // Whatever the start obtained goes with it: a half-started session would keep a
    // socket and a token the page shows as signed out.
    if (epoch === sessionEpoch || serviceSession.get().status !== "signedIn") endSession("signedOut");
  }
}

async function completeSignIn(reply: Response) {
  const answer = (await readServiceReply(reply)) as AuthReply;
  sessionEpoch++;
  setAccessToken(answer.accessToken);
  await api.socialTokenSet(answer.refreshToken);
  updateSession({ status: "signedIn", me: answer.user });
  presence.connect();
  await Promise.all([loadFriends().catch(() => {}), loadInvites().catch(() => {})]);
}

export async function serviceLogin(username: string, password: string) {
  await completeSignIn(await serviceSend("POST", "/api/auth/login", { username, password }, null));
}

export async function serviceRegister(username: string, password: string) {
  await completeSignIn(await serviceSend("POST", "/api/auth/register", { username, password }, null));
}

export async function serviceLogout() {
  try {
    await sendWithStoredToken("/api/auth/logout");
  } catch {
    // The service may be gone; the local sign-out happens anyway.
  }
  await signOutLocally();
}

/** Forgets the access token, the connection and the lists; `hosting` stays. */
function endSession(status: "signedOut" | "disabled") {
  sessionEpoch++;
  setAccessToken(null);
  presence.close();
  updateSession({ status, me: null, friends: [], incoming: [], outgoing: [], invites: [] });
}

/** Ends the session here and deletes the stored refresh token. */
export async function signOutLocally() {
  endSession(serviceBaseUrl() === "" ? "disabled" : "signedOut");
  try {
    await api.socialTokenSet(null);
  } catch {
    // Nothing more can be done about a credential store that refuses.
  }
}

/** Links a Minecraft account to the signed-in user; the session then knows it as linked. */
export async function linkMinecraftAccount(uuid: string, name: string) {
  const epoch = sessionEpoch;
  await serviceRequest("PUT", "/api/me/minecraft", { uuid, name });
  const me = serviceSession.get().me;
  if (epoch === sessionEpoch && me !== null) updateSession({ me: { ...me, mcUuid: uuid } });
}

interface FriendsReply {
  friends?: Friend[];
  incoming?: FriendRequest[];
  outgoing?: FriendRequest[];
}

export async function loadFriends() {
  const epoch = sessionEpoch;
  const reply = await serviceRequest<FriendsReply>("GET", "/api/friends");
  if (epoch !== sessionEpoch) return;
  updateSession({ friends: reply?.friends ?? [], incoming: reply?.incoming ?? [], outgoing: reply?.outgoing ?? [] });
}

export async function loadInvites() {
  const epoch = sessionEpoch;
  const reply = await serviceRequest<{ incoming?: Invite[] }>("GET", "/api/invites");
  if (epoch !== sessionEpoch) return;
  updateSession({ invites: reply?.incoming ?? [] });
}

// The presence connection: one WebSocket while signed in, the activity of the games
// this page runs, the world-tunnel address read from their logs, and the online
// friends written into every running game once a minute.
import { t } from "../../i18n";
import { api, listenEvent } from "../api";
import { showError, showInfo } from "../live";
import type { Instance } from "../types";
import { currentAccessToken, isSafeServiceUrl, pathSegment, serviceBaseUrl } from "./client";
import {
  currentSessionEpoch,
  linkPresence,
  loadFriends,
  notifyInvite,
  refreshAccessToken,
  serviceRequest,
  serviceSession,
  signOutLocally,
  updateSession,
} from "./session";
import type { Activity, Invite } from "./types";

/** The close code with which the service ends a connection for good. */
export const finalCloseCode = 4001;
export const firstReconnectDelayMs = 2000;
export const maxReconnectDelayMs = 60_000;
export const friendsPushIntervalMs = 60_000;

/** The domain under which the world-tunnel mod hands out addresses. */
export const worldTunnelDomain = "e4mc.link";

/** A host name under the tunnel domain, as a whole word. */
export const worldTunnelPattern = new RegExp(`\\b(?:[a-z0-9-]+\\.)+${worldTunnelDomain.replace(/\./g, "\\.")}\\b`, "i");

/** A whole host name under the tunnel domain. */
const tunnelHost = new RegExp(`^${worldTunnelPattern.source}$`, "i");

// The world-tunnel mod announces its address with a line of its own: after the log's
// usual "[time] [thread/INFO]: " head (the thread varies) the message is exactly
// "Domain assigned: <address>". Players can put those words into chat, a command or a
// mob's name, but the game always writes something before or after such text (the
// speaker, the death message), so no other line matches the whole pattern.
const tunnelAnnouncement = /^\[[^\]]*\] \[[^\]]*\/INFO\]: Domain assigned: (\S+)$/;

/** The world-tunnel address the mod announced in a game's log line, or null. */
export function tunnelAddressIn(line: string): string | null {
  const address = tunnelAnnouncement.exec(line)?.[1];
  return address !== undefined && tunnelHost.test(address) ? address : null;
}

let socket: WebSocket | null = null;
let reconnectDelay = firstReconnectDelayMs;
let reconnectTimer: ReturnType<typeof setTimeout> | null = null;

let currentActivity: Activity | null = null;
let activityInstanceId: string | null = null;
const runningGames = new Set<string>();
let knownInstances: Instance[] = [];
let watching = false;

/** Opens the connection when there is a base URL and an access token and none is current. */
export function connectPresence() {
  const base = serviceBaseUrl();
  const token = currentAccessToken();
  if (base === "" || !token || socket !== null || !isSafeServiceUrl(base)) return;
  let opened: WebSocket;
  try {
    opened = new WebSocket(`${base.replace(/^http/, "ws")}/ws?token=${encodeURIComponent(token)}`);
  } catch {
    return;
  }
  socket = opened;
  opened.onopen = () => {
    if (socket !== opened) return;
    reconnectDelay = firstReconnectDelayMs;
    if (currentActivity !== null) sendActivity();
  };
  opened.onmessage = (event) => {
    if (socket === opened) handleMessage(event.data);
  };
  opened.onclose = (event) => {
    // An older connection closing (after a sign-out, or replaced) leaves the current one
    // and its schedule alone.
    if (socket !== opened) return;
    socket = null;
    if (serviceSession.get().status !== "signedIn" || event.code === finalCloseCode) return;
    scheduleReconnect();
  };
}

function scheduleReconnect() {
  if (reconnectTimer !== null) clearTimeout(reconnectTimer);
  reconnectTimer = setTimeout(reconnect, reconnectDelay);
  reconnectDelay = Math.min(reconnectDelay * 2, maxReconnectDelayMs);
}

async function reconnect() {
  reconnectTimer = null;
  let renewed = false;
  try {
    renewed = await refreshAccessToken();
  } catch {
    renewed = false;
  }
  if (renewed && serviceSession.get().status === "signedIn") connectPresence();
}

/** Closes and forgets the connection and cancels a pending reconnection. */
export function closePresence() {
  if (reconnectTimer !== null) clearTimeout(reconnectTimer);
  reconnectTimer = null;
  const closing = socket;
  socket = null;
  closing?.close();
}

/** Sends the current activity when the connection is open. */
export function sendActivity() {
  if (socket === null || socket.readyState !== WebSocket.OPEN) return;
  socket.send(JSON.stringify({ type: "activity", activity: currentActivity }));
}

type Message = Record<string, unknown>;

function handleMessage(data: unknown) {
  let message: Message;
  try {
    message = JSON.parse(String(data)) as Message;
  } catch {
    return;
  }
  if (message === null || typeof message !== "object") return;
  switch (message.type) {
    case "presence": {
      const friends = serviceSession
        .get()
        .friends.map((friend) =>
          friend.id === message.userId
            ? { ...friend, online: message.online === true, activity: (message.activity as Activity | null) ?? null }
            : friend,
        );
      updateSession({ friends });
      break;
    }
    case "friend_request": {
      const from = message.from as { username?: unknown } | undefined;
      showInfo(t("{name} möchte dein Freund sein.", { name: String(from?.username ?? "") }));
      loadFriends().catch(() => {});
      break;
    }
    case "friends_changed":
      loadFriends().catch(() => {});
      break;
    case "invite":
      void receiveInvite(String(message.inviteId ?? ""));
      break;
    case "banned":
      showError(t("Dein QUARRYTIDE-Konto wurde gesperrt: {reason}", { reason: String(message.reason ?? "") }));
      void signOutLocally();
      break;
  }
}

async function receiveInvite(inviteId: string) {
  const epoch = currentSessionEpoch();
  let invite: Invite;
  try {
    invite = await serviceRequest<Invite>("GET", `/api/invites/${pathSegment(inviteId)}`);
  } catch {
    return;
  }
  if (epoch !== currentSessionEpoch() || invite === null || typeof invite !== "object") return;
  const others = serviceSession.get().invites.filter((listed) => listed.id !== invite.id);
  updateSession({ invites: [invite, ...others] });
  notifyInvite(invite);
}

interface GameStatePayload {
  instanceId: string;
  state: string;
}

interface GameLogPayload {
  instanceId: string;
  line: string;
}

/** Follows the back end's game events; registers once per page life. */
export function watchGames() {
  if (watching) return;
  watching = true;
  listenEvent<GameStatePayload>("game-state", ({ payload }) => void gameStateChanged(payload)).catch(() => {});
  listenEvent<GameLogPayload>("game-log", ({ payload }) => gameLogLine(payload)).catch(() => {});
  setInterval(pushFriendsToGames, friendsPushIntervalMs);
}

function activityOf(instanceId: string): Activity | null {
  const instance = knownInstances.find((candidate) => candidate.id === instanceId);
  if (!instance) return null;
  return {
    instance: instance.name,
    mcVersion: instance.mcVersion,
    loader: instance.loader,
    hosting: serviceSession.get().hosting[instanceId] ?? null,
  };
}

async function gameStateChanged({ instanceId, state }: GameStatePayload) {
  if (state === "launching" || state === "running") {
    runningGames.add(instanceId);
    pushFriendsToGames();
  }
  if (state === "running") {
    try {
      knownInstances = await api.listInstances();
    } catch {
      // The last list read stays in use.
    }
    // The game may have ended while the list was read.
    if (!runningGames.has(instanceId)) return;
    const activity = activityOf(instanceId);
    if (activity === null) return;
    currentActivity = activity;
    activityInstanceId = instanceId;
    sendActivity();
  } else if (state === "stopped") {
    runningGames.delete(instanceId);
    const { [instanceId]: _ended, ...hosting } = serviceSession.get().hosting;
    if (_ended !== undefined) updateSession({ hosting });
    // Only when no game of the player runs any more is nothing played; while another
    // one runs, the activity follows that game.
    if (runningGames.size === 0) {
      currentActivity = null;
      activityInstanceId = null;
    } else if (activityInstanceId === instanceId || activityInstanceId === null) {
      const next = [...runningGames].reverse().find((id) => activityOf(id) !== null) ?? null;
      currentActivity = next === null ? null : activityOf(next);
      activityInstanceId = next;
    }
    sendActivity();
  }
}

function gameLogLine({ instanceId, line }: GameLogPayload) {
  if (typeof line !== "string") return;
  const address = tunnelAddressIn(line);
  if (address === null) return;
  const hosting = serviceSession.get().hosting;
  if (hosting[instanceId] === address) return;
  updateSession({ hosting: { ...hosting, [instanceId]: address } });
  if (currentActivity !== null && activityInstanceId === instanceId) {
    currentActivity = { ...currentActivity, hosting: address };
    sendActivity();
  }
  showInfo(t("Deine Welt ist offen: {address} – lade jetzt Freunde ein.", { address }));
}

/** Writes the online friends into every running game (the in-game menu reads them). */
export function pushFriendsToGames() {
  const session = serviceSession.get();
  if (runningGames.size === 0 || session.status !== "signedIn") return;
  const friends = session.friends
    .filter((friend) => friend.online)
    .map((friend) => ({
      name: friend.username,
      activity: friend.activity ? `${friend.activity.instance} (${friend.activity.mcVersion})` : null,
    }));
  for (const instanceId of runningGames) api.writeGameFriends(instanceId, friends).catch(() => {});
}

linkPresence({ watch: watchGames, connect: connectPresence, close: closePresence, friendsChanged: pushFriendsToGames });

// Records of the online service as the page reads them.

/** The signed-in user of the service. */
export interface ServiceUser {
  id: string;
  username: string;
  /** The UUID of the Minecraft account linked to it, when there is one. */
  mcUuid?: string;
}

/** What a player is doing right now. */
export interface Activity {
  /** The instance's name. */
  instance: string;
  mcVersion: string;
  /** Loader id ("vanilla", "fabric", …). */
  loader: string;
  /** The world-tunnel address of the world the player hosts, or null. */
  hosting: string | null;
}

export interface Friend {
  id: string;
  username: string;
  online: boolean;
  activity: Activity | null;
  /** ISO date-time of the last time the friend was seen. */
  lastSeenAt?: string;
}

/** A friend request, received or sent; `id` is the request's id used in its paths. */
export type FriendRequest = Friend;

export interface Invite {
  id: string;
  from: { username: string };
  kind: "world" | "server";
  /** For a world the tunnel host name, for a server the address the inviter typed. */
  address: string;
  mcVersion: string;
  loader: string;
  pack: { id: string; name: string } | null;
  message: string;
}

/** A shared modpack as the lists show it. */
export interface PackEntry {
  id: string;
  name: string;
  iconUrl: string | null;
  visibility: "friends" | "public";
  removed: boolean;
  owner: { id: string; username: string };
  mcVersion: string;
  loader: string;
  contentCount: number;
  imports: number;
}

/** One shared modpack as read for its import. */
export interface PackDetails {
  name: string;
  manifest: unknown;
  hasFiles: boolean;
}

export type SessionStatus = "disabled" | "loading" | "signedIn" | "signedOut";

export interface ServiceSession {
  status: SessionStatus;
  me: ServiceUser | null;
  friends: Friend[];
  incoming: FriendRequest[];
  outgoing: FriendRequest[];
  /** Received, unanswered invites, newest first. */
  invites: Invite[];
  /** Instance id → the world-tunnel address that instance hosts. */
  hosting: Record<string, string>;
}

/** The reply of login, registration and refresh. */
export interface AuthReply {
  accessToken: string;
  refreshToken: string;
  user: ServiceUser;
}

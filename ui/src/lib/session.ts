// The online session (friends, presence, invites): the frame already wires it up, but
// it is not built yet. Each function keeps the shape the frame relies on, so the real
// session can replace it without touching the callers; until then it does nothing.

/** A received invite as far as the frame needs it: its id. */
export interface Invite {
  id: string;
}

/** Starts the online session with the service address from the application information. */
export function startServiceSession(_apiUrl: string | null) {}

/** Registers a listener for invites received over the presence connection. */
export function onInvite(_listener: (invite: Invite) => void): () => void {
  return () => {};
}

/** Incoming friend requests plus received invites of the online session. */
export function useFriendsBadge(): number {
  return 0;
}

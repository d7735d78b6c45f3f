// Received invites shown as toasts: newest first, at most three, one per invite id.

const maxInviteToasts = 3;
/** How long a toast stays after the invite's first arrival. */
export const inviteToastMs = 60_000;

export function pushInviteToast<T extends { id: string }>(list: T[], invite: T): T[] {
  return [invite, ...list.filter((shown) => shown.id !== invite.id)].slice(0, maxInviteToasts);
}

export function dropInviteToast<T extends { id: string }>(list: T[], id: string): T[] {
  return list.filter((shown) => shown.id !== id);
}

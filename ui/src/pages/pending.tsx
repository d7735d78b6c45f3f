// Pages, windows and online-session hooks that the frame already wires up but that are
// not built yet. Each keeps the properties App hands it, so it can be swapped for the
// real one without touching App; until then a page shows only its title and the rest
// show nothing.
import { t } from "../i18n";
import type { Account, Instance } from "../lib/types";
import type { BrowseContext } from "./ids";
import { PagePlaceholder } from "./PagePlaceholder";

/** A received invite as far as the frame needs it: its id. */
export interface Invite {
  id: string;
}

export function FriendsPage(_props: { activeAccount: Account | null; onOpenInstance: (id: string) => void }) {
  return <PagePlaceholder title={t("Freunde")} />;
}

export function BrowsePage(_props: {
  context: BrowseContext;
  instances: Instance[];
  curseforgeConfigured: boolean;
  onContextChange: (context: BrowseContext) => void;
  onOpenInstance: (id: string) => void;
}) {
  return <PagePlaceholder title={t("Entdecken")} />;
}

export function ManualDownloadsWindow() {
  return null;
}

export function InviteCard(_props: { invite: Invite; compact: boolean; onOpenInstance: (id: string) => void }) {
  return null;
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

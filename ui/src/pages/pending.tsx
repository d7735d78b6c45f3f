// Pages and windows that the frame already wires up but that are not built yet. Each
// keeps the properties App hands it, so it can be swapped for the real one without
// touching App; until then a page shows only its title and the rest show nothing.
import { t } from "../i18n";
import type { Invite } from "../lib/service";
import type { Account } from "../lib/types";
import { PagePlaceholder } from "./PagePlaceholder";

export function FriendsPage(_props: { activeAccount: Account | null; onOpenInstance: (id: string) => void }) {
  return <PagePlaceholder title={t("Freunde")} />;
}

export function InviteCard(_props: { invite: Invite; compact: boolean; onOpenInstance: (id: string) => void }) {
  return null;
}

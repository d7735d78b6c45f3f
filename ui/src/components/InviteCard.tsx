// A received invite as a card (on the friends page and as a toast), and the list of them.
import { useState } from "react";
import { Earth, Gamepad2, LoaderCircle, Server, X } from "lucide-react";
import { t } from "../i18n";
import { errorText } from "../lib/format";
import { acceptInvite, declineInvite, inviteLine, inviteTitle } from "../lib/invites";
import { showError, showInfo } from "../lib/live";
import { createPresence, useMounted } from "../lib/mounted";
import type { Invite } from "../lib/service";
import { FriendsSection } from "./FriendsSection";

export function InviteCard({
  invite,
  onOpenInstance,
  stayed,
  compact = false,
}: {
  invite: Invite;
  onOpenInstance: (instanceId: string) => void;
  /**
   * Called as joining starts; the function it returns tells, once the instance is ready,
   * whether the user is still where they joined. Otherwise only the toast says so.
   */
  stayed: () => () => boolean;
  compact?: boolean;
}) {
  const [busy, setBusy] = useState(false);
  const mounted = useMounted();

  async function join() {
    setBusy(true);
    const stillThere = stayed();
    try {
      const instance = await acceptInvite(invite);
      showInfo(t("Starte {name} und verbinde mit {address} …", { name: instance.name, address: invite.address }));
      if (stillThere()) onOpenInstance(instance.id);
    } catch (failure) {
      showError(errorText(failure));
    } finally {
      if (mounted()) setBusy(false);
    }
  }

  const KindIcon = invite.kind === "world" ? Earth : Server;
  return (
    <div
      data-testid="invite-card"
      className={`flex items-center gap-3 rounded-xl border border-accent/30 bg-accent/10 ${compact ? "p-2.5" : "p-3"}`}
    >
      <div className="flex size-9 shrink-0 items-center justify-center rounded-lg bg-accent/20 text-accent-soft">
        <KindIcon size={18} />
      </div>
      <div className="min-w-0 flex-1">
        <p className="text-sm leading-snug font-semibold break-words">{inviteTitle(invite)}</p>
        <p className="truncate text-xs text-muted" title={inviteLine(invite)}>
          {inviteLine(invite)}
        </p>
      </div>
      <button
        type="button"
        disabled={busy}
        aria-label={t("{name} beitreten", { name: invite.from.username })}
        onClick={() => void join()}
        className="inline-flex shrink-0 items-center gap-1.5 rounded-lg bg-accent px-3 py-1.5 text-sm font-semibold text-white transition-colors enabled:hover:bg-accent-soft disabled:opacity-50"
      >
        {busy ? <LoaderCircle size={15} className="animate-spin" /> : <Gamepad2 size={15} />}
        {t("Beitreten")}
      </button>
      <button
        type="button"
        title={t("Einladung von {name} ablehnen", { name: invite.from.username })}
        aria-label={t("Einladung von {name} ablehnen", { name: invite.from.username })}
        onClick={() => void declineInvite(invite)}
        className="shrink-0 rounded-lg p-1.5 text-muted transition-colors hover:bg-panel-2 hover:text-white"
      >
        <X size={16} />
      </button>
    </div>
  );
}

// Joining from the list opens the instance while a list of invites is still shown.
const inviteLists = createPresence();
const whileListShown = () => inviteLists.shown;

export function InviteList({ invites, onOpenInstance }: { invites: Invite[]; onOpenInstance: (instanceId: string) => void }) {
  inviteLists.useShown();
  return (
    <FriendsSection title={t("Einladungen")} testId="invite-list">
      {invites.length === 0 ? (
        <p className="py-2 text-sm text-muted">
          {t("Keine offenen Einladungen. Lade Freunde über „Freunde einladen“ in einer Instanz ein.")}
        </p>
      ) : (
        <div className="flex flex-col gap-2">
          {invites.map((invite) => (
            <InviteCard key={invite.id} invite={invite} onOpenInstance={onOpenInstance} stayed={whileListShown} />
          ))}
        </div>
      )}
    </FriendsSection>
  );
}

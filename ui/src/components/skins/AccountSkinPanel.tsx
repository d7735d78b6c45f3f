// The skins page's account panel: the active account's current skin and its capes, with
// a retry when the profile could not be read.
import { LoaderCircle } from "lucide-react";
import type { ReactNode } from "react";
import { t } from "../../i18n";
import type { SkinSelection } from "../../lib/skins";
import type { Account, SkinProfile } from "../../lib/types";
import { PlayerHead } from "../PlayerHead";
import { CapeFrontImage, SkinFrontImage } from "../SkinViews";

function ChoiceTile({
  active,
  busy,
  onClick,
  onHover,
  label,
  children,
  testId,
}: {
  active: boolean;
  busy: boolean;
  onClick: () => void;
  onHover?: (pointing: boolean) => void;
  label: string;
  children: ReactNode;
  testId: string;
}) {
  return (
    <button
      type="button"
      onClick={onClick}
      onPointerEnter={onHover ? () => onHover(true) : undefined}
      onPointerLeave={onHover ? () => onHover(false) : undefined}
      data-testid={testId}
      data-active={active ? "true" : "false"}
      className={`flex w-24 flex-col gap-1.5 rounded-xl border p-2 transition-colors ${
        active ? "border-accent bg-accent/10" : "border-line hover:border-accent/40"
      }`}
    >
      <span className="flex h-20 items-center justify-center">
        {busy ? <LoaderCircle size={18} className="animate-spin text-muted" /> : children}
      </span>
      <span className="truncate text-center text-[11px] text-muted">{label}</span>
    </button>
  );
}

export function AccountSkinPanel({
  activeAccount,
  profile,
  profileLoading,
  profileError,
  selection,
  busyAction,
  onRetry,
  onSelectCurrent,
  onChangeCape,
  onCapeHover,
}: {
  activeAccount: Account;
  profile: SkinProfile | null;
  profileLoading: boolean;
  profileError: string | null;
  selection: SkinSelection;
  busyAction: string | null;
  onRetry: () => void;
  onSelectCurrent: () => void;
  onChangeCape: (capeId: string | null) => void;
  /** The cape pointed at (null: none), undefined when the pointer left. */
  onCapeHover: (cape: string | null | undefined) => void;
}) {
  return (
    <section className="rounded-2xl border border-line bg-panel p-5" data-testid="account-skin">
      <div className="flex items-center gap-3">
        <PlayerHead uuid={activeAccount.uuid} name={activeAccount.username} size={40} className="h-9 w-9 shrink-0 rounded-md text-[16px]" />
        <div className="min-w-0 flex-1">
          <p title={activeAccount.username} className="truncate font-semibold">
            {activeAccount.username}
          </p>
          <p className="text-sm text-muted">{t("Skin und Umhang dieses Kontos")}</p>
        </div>
        {profileLoading ? <LoaderCircle size={16} className="animate-spin text-muted" data-testid="profile-loading" /> : null}
      </div>
      {profileError !== null ? (
        <div role="status" className="mt-4 rounded-lg border border-amber-500/30 bg-amber-500/10 p-3 text-sm text-amber-200">
          {profileError}{" "}
          <button type="button" className="underline" onClick={onRetry}>
            {t("Erneut versuchen")}
          </button>
        </div>
      ) : null}
      {profile !== null ? (
        <div className="mt-4 flex flex-wrap items-stretch gap-2">
          <ChoiceTile
            testId="tile-current"
            active={selection.kind === "current"}
            busy={false}
            onClick={onSelectCurrent}
            label={t("Aktuell")}
          >
            {profile.skin ? (
              <SkinFrontImage src={profile.skin.dataUrl} variant={profile.skin.variant} className="h-20 w-10" />
            ) : (
              <span className="text-sm text-muted">{t("Standard")}</span>
            )}
          </ChoiceTile>
          <span className="mx-2 w-px self-stretch bg-line" />
          <ChoiceTile
            testId="tile-no-cape"
            active={!profile.capes.some((cape) => cape.active)}
            busy={busyAction === "cape:none"}
            onClick={() => onChangeCape(null)}
            onHover={(pointing) => onCapeHover(pointing ? null : undefined)}
            label={t("Kein Umhang")}
          >
            <span className="text-2xl text-muted">∅</span>
          </ChoiceTile>
          {profile.capes.map((cape) => (
            <ChoiceTile
              key={cape.id}
              testId="tile-cape"
              active={cape.active}
              busy={busyAction === `cape:${cape.id}`}
              onClick={() => onChangeCape(cape.id)}
              onHover={(pointing) => onCapeHover(pointing ? cape.dataUrl : undefined)}
              label={cape.alias ?? t("Umhang")}
            >
              {cape.dataUrl !== null ? (
                <CapeFrontImage src={cape.dataUrl} className="h-16 w-10" />
              ) : (
                <span className="text-muted">?</span>
              )}
            </ChoiceTile>
          ))}
          {profile.capes.length === 0 ? (
            <p className="self-center text-sm text-muted">{t("Dieses Konto besitzt keine Umhänge.")}</p>
          ) : null}
        </div>
      ) : null}
    </section>
  );
}

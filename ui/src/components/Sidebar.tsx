import type { ComponentType } from "react";
import { Box, CircleUser, Compass, House, Settings, Shirt, Users, type LucideProps } from "lucide-react";
import { t, useT } from "../i18n";
import type { PageId } from "../lib/navigation";
import { useFriendsBadge } from "../lib/service";
import type { Account } from "../lib/types";
import { AppLogo } from "./AppLogo";
import { PlayerHead } from "./PlayerHead";

interface NavEntry {
  icon: ComponentType<LucideProps>;
  label: string;
  target: PageId;
  activeOn: PageId[];
}

// Built at render time, so the labels follow the active language.
function navEntries(): NavEntry[] {
  return [
    { icon: House, label: t("Startseite"), target: "home", activeOn: ["home"] },
    { icon: Box, label: t("Instanzen"), target: "instances", activeOn: ["instances", "instance"] },
    { icon: Compass, label: t("Entdecken"), target: "browse", activeOn: ["browse"] },
    { icon: CircleUser, label: t("Freunde"), target: "friends", activeOn: ["friends"] },
    { icon: Shirt, label: t("Skins"), target: "skins", activeOn: ["skins"] },
    { icon: Users, label: t("Konten"), target: "accounts", activeOn: ["accounts"] },
    { icon: Settings, label: t("Einstellungen"), target: "settings", activeOn: ["settings"] },
  ];
}

function NavItem({
  icon: Icon,
  label,
  active,
  badge,
  onClick,
}: {
  icon: ComponentType<LucideProps>;
  label: string;
  active: boolean;
  badge?: number;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      onClick={onClick}
      aria-current={active ? "page" : undefined}
      className={`flex w-full items-center gap-3 rounded-lg px-3 py-2.5 text-left text-sm font-medium transition-colors ${
        active ? "bg-accent/15 text-white" : "text-muted hover:bg-panel-2 hover:text-white"
      }`}
    >
      <Icon size={18} className={active ? "text-accent-soft" : undefined} />
      <span className="min-w-0 flex-1 break-words">{label}</span>
      {badge ? (
        <span className="min-w-[18px] rounded-full bg-red-500 px-1.5 py-px text-center text-[11px] font-bold text-white">
          {badge}
        </span>
      ) : null}
    </button>
  );
}

export function Sidebar({
  page,
  onNavigate,
  activeAccount,
}: {
  page: PageId;
  onNavigate: (page: PageId) => void;
  activeAccount: Account | null;
}) {
  useT();
  const friendsBadge = useFriendsBadge();
  return (
    <aside className="flex h-full w-[240px] shrink-0 flex-col border-r border-line bg-panel">
      <div className="flex items-center gap-3 p-5">
        <AppLogo size={28} />
        <span className="text-lg font-black tracking-[0.18em]">QUARRYTIDE</span>
      </div>
      <nav className="flex flex-col gap-1 px-3">
        {navEntries().map((entry) => (
          <NavItem
            key={entry.target}
            icon={entry.icon}
            label={entry.label}
            active={entry.activeOn.includes(page)}
            badge={entry.target === "friends" ? friendsBadge : undefined}
            onClick={() => onNavigate(entry.target)}
          />
        ))}
      </nav>
      <button
        type="button"
        data-testid="account-button"
        onClick={() => onNavigate("accounts")}
        className="m-3 mt-auto flex items-center gap-3 rounded-xl border border-line bg-panel-2 p-3 text-left transition-colors hover:border-accent/50"
      >
        {activeAccount ? (
          <>
            <PlayerHead uuid={activeAccount.uuid} name={activeAccount.username} size={40} className="h-9 w-9 shrink-0 rounded-md text-[16px]" />
            <span className="min-w-0 flex-1">
              <span title={activeAccount.username} className="block truncate text-sm font-semibold">
                {activeAccount.username}
              </span>
              <span className="block text-xs text-muted">{activeAccount.demo ? t("Demo-Modus") : t("Konto wechseln")}</span>
            </span>
          </>
        ) : (
          <>
            <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-md bg-line text-muted">
              <Users size={18} />
            </span>
            <span className="min-w-0 flex-1">
              <span className="block text-sm leading-tight font-semibold break-words">{t("Nicht angemeldet")}</span>
              <span className="block text-xs text-accent-soft">{t("Jetzt anmelden")}</span>
            </span>
          </>
        )}
      </button>
    </aside>
  );
}

import { useEffect, useId, useState, type ReactNode } from "react";
import { CircleCheck, FolderOpen, Languages, MonitorPlay, TriangleAlert } from "lucide-react";
import { languageList, setLanguage, t, useLanguage } from "../i18n";
import { api } from "../lib/api";
import { revealOutside } from "../lib/opener";
import { errorText } from "../lib/format";
import { showError } from "../lib/live";
import type { AppInfo } from "../lib/types";
import { useMounted } from "../lib/mounted";
import { SettingsSection } from "../components/primitives";

const curseforgeConsoleUrl = "https://console.curseforge.com/";

function StatusLine({ ok, children }: { ok: boolean; children: ReactNode }) {
  return (
    <div className="flex items-start gap-2.5 text-sm text-zinc-200" data-status={ok ? "ok" : "warning"}>
      {ok ? (
        <CircleCheck size={17} className="mt-px shrink-0 text-emerald-400" />
      ) : (
        <TriangleAlert size={17} className="mt-px shrink-0 text-amber-400" />
      )}
      <span className="min-w-0 flex-1 leading-snug">{children}</span>
    </div>
  );
}

function MenuSwitch({ on, labelledBy, onToggle }: { on: boolean | null; labelledBy: string; onToggle: () => void }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on === true}
      aria-labelledby={labelledBy}
      disabled={on === null}
      onClick={onToggle}
      className={`relative h-6 w-11 shrink-0 rounded-full transition-colors disabled:opacity-40 ${
        on ? "bg-accent" : "bg-line"
      }`}
    >
      <span
        className={`absolute top-0.5 h-5 w-5 rounded-full bg-white shadow transition-[left] duration-200 ${
          on ? "left-[22px]" : "left-0.5"
        }`}
      />
    </button>
  );
}

export function SettingsPage({ info }: { info: AppInfo | null }) {
  const activeLanguage = useLanguage();
  const [menuOn, setMenuOn] = useState<boolean | null>(null);
  const mounted = useMounted();
  const menuTitleId = useId();

  useEffect(() => {
    api.menuEnabled().then(
      (enabled) => {
        if (mounted()) setMenuOn(enabled === true);
      },
      // Unreadable: the switch stays disabled, without a message.
      () => {},
    );
  }, []);

  async function toggleMenu() {
    if (menuOn === null) return;
    const before = menuOn;
    setMenuOn(!before);
    try {
      await api.setMenuEnabled(!before);
    } catch (failure) {
      if (mounted()) setMenuOn(before);
      showError(errorText(failure));
    }
  }

  const apiUrl = info?.apiUrl ?? "";

  return (
    <div className="flex max-w-4xl flex-col gap-4">
      <header className="mb-1">
        <h1 className="text-3xl font-bold tracking-tight">{t("Einstellungen")}</h1>
        <p className="mt-1 text-sm text-muted">{info ? `QUARRYTIDE ${info.version}` : "QUARRYTIDE"}</p>
      </header>

      <section className="flex items-start justify-between gap-8 rounded-2xl border border-line bg-panel p-5">
        <div className="min-w-0">
          <h2 id={menuTitleId} className="flex items-center gap-2 font-semibold">
            <MonitorPlay size={18} className="text-accent-soft" />
            {t("QUARRYTIDE-Menü im Spiel")}
          </h2>
          <p className="mt-1 text-sm leading-relaxed text-muted">
            {t(
              "Ersetzt das Hauptmenü des Spiels durch ein eigenes Menü mit einem großen Button für den empfohlenen Server, dessen Status und den Freunden, die gerade online sind – für Fabric- und Quilt-Instanzen mit Minecraft 1.20.1, 1.21.1 und 26.1.x, wirksam ab dem nächsten Spielstart.",
            )}
          </p>
        </div>
        <div className="pt-0.5">
          <MenuSwitch on={menuOn} labelledBy={menuTitleId} onToggle={() => void toggleMenu()} />
        </div>
      </section>

      <SettingsSection
        title={
          <>
            <Languages size={18} className="text-accent-soft" />
            {t("Sprache")}
          </>
        }
        hint={t("Sprache der Oberfläche. Wird sofort übernommen.")}
      >
        <div role="group" className="inline-flex self-start rounded-xl border border-line bg-base p-1">
          {languageList.map((language) => {
            const active = language.id === activeLanguage;
            return (
              <button
                key={language.id}
                type="button"
                lang={language.id}
                aria-pressed={active}
                onClick={() => setLanguage(language.id)}
                className={`rounded-lg px-4 py-1.5 text-sm font-medium transition-colors ${
                  active ? "bg-accent/20 text-white ring-1 ring-accent/40" : "text-muted hover:text-white"
                }`}
              >
                {language.name}
              </button>
            );
          })}
        </div>
        <p className="text-xs text-muted">
          {t("Deine Sprache fehlt? Übersetzungen sind einfache JSON-Dateien – siehe TRANSLATING.md im Projekt.")}
        </p>
      </SettingsSection>

      <SettingsSection
        title={t("Konfiguration")}
        hint={t(
          "API-Schlüssel und die Microsoft Client-ID stehen in der config.json. Nach Änderungen QUARRYTIDE neu starten.",
        )}
      >
        <StatusLine ok={info?.msClientIdConfigured === true}>
          {info?.msClientIdConfigured
            ? t("Microsoft Client-ID ist eingerichtet")
            : t("Microsoft Client-ID fehlt – Anmeldung nicht möglich")}
        </StatusLine>
        <StatusLine ok={apiUrl !== ""}>
          {apiUrl !== ""
            ? t("QUARRYTIDE-Server: {url}", { url: apiUrl })
            : t("Keine QUARRYTIDE-Server-Adresse eingetragen (Schlüssel „apiUrl“) – Freunde und Teilen sind deaktiviert")}
        </StatusLine>
        <StatusLine ok={info?.curseforgeConfigured === true}>
          {info?.curseforgeConfigured ? (
            t("CurseForge-API-Key ist eingerichtet")
          ) : (
            <>
              {t("CurseForge-API-Key fehlt – CurseForge-Suche und CurseForge-Modpacks sind deaktiviert")} (
              {t("Schlüssel kostenlos auf")}{" "}
              <a href={curseforgeConsoleUrl} target="_blank" rel="noreferrer" className="text-accent-soft hover:underline">
                {curseforgeConsoleUrl.replace(/^https:\/\//, "").replace(/\/$/, "")}
              </a>
              )
            </>
          )}
        </StatusLine>
        {info ? (
          <div className="mt-1 flex items-center gap-2">
            <div
              data-testid="config-path"
              title={info.configPath}
              className="min-w-0 flex-1 truncate rounded-lg border border-line bg-base px-3 py-2 font-mono text-xs text-zinc-300 select-text"
            >
              {info.configPath}
            </div>
            <button
              type="button"
              onClick={() => void revealOutside(info.configPath)}
              className="inline-flex shrink-0 items-center gap-2 rounded-lg border border-line px-3 py-2 text-sm text-zinc-200 transition-colors hover:border-accent/50 hover:bg-panel-2"
            >
              <FolderOpen size={16} className="text-muted" />
              {t("Ordner öffnen")}
            </button>
          </div>
        ) : null}
      </SettingsSection>
    </div>
  );
}

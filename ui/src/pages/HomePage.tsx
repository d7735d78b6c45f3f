// The page the window opens on: greeting, the signed-in account, continue playing,
// and the most recent instances.
import { LogIn, Plus } from "lucide-react";
import { t } from "../i18n";
import type { Account, Instance } from "../lib/types";
import { EmptyInstances } from "../components/EmptyInstances";
import { InstanceGrid } from "../components/InstanceGrid";
import { PlayButton } from "../components/PlayControl";
import { PlayerHead } from "../components/PlayerHead";

const recentInstanceCount = 6;

/** The instance offered to continue: the first one ever played, else the first one. */
function continueInstance(instances: Instance[]): Instance | null {
  return instances.find((instance) => instance.lastPlayedAt !== null) ?? instances[0] ?? null;
}

export function HomePage({
  activeAccount,
  instances,
  onLogin,
  onOpenInstance,
  onShowInstances,
}: {
  activeAccount: Account | null;
  instances: Instance[];
  onLogin: () => void;
  onOpenInstance: (id: string) => void;
  onShowInstances: () => void;
}) {
  const next = continueInstance(instances);
  const recent = instances.slice(0, recentInstanceCount);

  return (
    <div className="flex flex-col gap-8">
      <section
        data-testid="welcome"
        className="relative overflow-hidden rounded-2xl border border-line bg-gradient-to-br from-accent/15 via-panel to-panel p-8"
      >
        <div className="pointer-events-none absolute -top-24 -right-16 h-72 w-72 rounded-full bg-accent/25 blur-3xl" />
        <div className="relative">
          <p className="text-xs font-semibold tracking-[0.3em] text-accent-soft uppercase">{t("Willkommen bei")}</p>
          <h1 className="mt-1 text-4xl font-black tracking-[0.14em]">QUARRYTIDE</h1>
          <div className="mt-8 flex flex-wrap items-center justify-between gap-6">
            {activeAccount ? (
              <>
                <div className="flex min-w-0 items-center gap-4">
                  <PlayerHead uuid={activeAccount.uuid} name={activeAccount.username} size={64} className="h-14 w-14 shrink-0 rounded-lg text-2xl" />
                  <div className="min-w-0">
                    <p className="text-sm text-muted">{t("Angemeldet als")}</p>
                    <p data-testid="signed-in-name" title={activeAccount.username} className="truncate text-lg font-bold">
                      {activeAccount.username}
                    </p>
                  </div>
                </div>
                {next ? (
                  <div data-testid="continue" className="flex min-w-0 items-center gap-5">
                    <div className="min-w-0 text-right">
                      <p className="text-sm text-muted">{t("Weiterspielen")}</p>
                      <p title={next.name} className="truncate font-semibold">
                        {next.name}
                      </p>
                    </div>
                    <PlayButton instanceId={next.id} />
                  </div>
                ) : (
                  <button
                    type="button"
                    onClick={onShowInstances}
                    className="inline-flex items-center gap-2 rounded-xl bg-accent px-6 py-3 font-semibold text-white shadow-lg shadow-accent/20 transition-colors hover:bg-accent-soft"
                  >
                    <Plus size={17} />
                    {t("Instanz erstellen")}
                  </button>
                )}
              </>
            ) : (
              <>
                <p className="max-w-md text-sm text-muted">
                  {t("Melde dich mit deinem Microsoft-Konto an, um Minecraft zu spielen.")}
                </p>
                <button
                  type="button"
                  onClick={onLogin}
                  className="inline-flex items-center gap-2 rounded-xl bg-accent px-6 py-3 font-semibold text-white shadow-lg shadow-accent/20 transition-colors hover:bg-accent-soft"
                >
                  <LogIn size={17} />
                  {t("Anmelden")}
                </button>
              </>
            )}
          </div>
        </div>
      </section>

      <section>
        <div className="mb-4 flex items-center justify-between gap-4">
          <h2 className="text-lg font-semibold">{t("Zuletzt gespielt")}</h2>
          {instances.length > 0 ? (
            <button
              type="button"
              onClick={onShowInstances}
              className="text-sm font-medium text-accent-soft transition-colors hover:text-white"
            >
              {t("Alle anzeigen")}
            </button>
          ) : null}
        </div>
        {instances.length === 0 ? (
          <EmptyInstances action={t("Jetzt eine erstellen")} onAction={onShowInstances} />
        ) : (
          <InstanceGrid instances={recent} onOpen={onOpenInstance} />
        )}
      </section>
    </div>
  );
}

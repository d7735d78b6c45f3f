// The friends page's list of shared modpacks in three scopes, with the owner's actions
// (visibility, stop sharing) and everybody else's (report, install).
import { useState } from "react";
import { Download, Earth, Flag, LoaderCircle, Trash2, Users } from "lucide-react";
import { t } from "../i18n";
import { useCommandResult } from "../lib/commandResult";
import { errorText } from "../lib/format";
import { showError, showInfo } from "../lib/live";
import { createPresence } from "../lib/mounted";
import { ask, askText } from "../lib/questions";
import type { PackEntry } from "../lib/service";
import { emptyPacksText, importSharedPack, packLine, packRequests, type PackScope } from "../lib/sharedPacks";
import { FriendsSection, RowButton } from "./FriendsSection";
import { ProjectIcon } from "./ProjectIcon";

const scopes: readonly PackScope[] = ["friends", "public", "mine"];
const packLists = createPresence();

function scopeLabel(scope: PackScope): string {
  switch (scope) {
    case "friends":
      return t("Von Freunden");
    case "public":
      return t("Öffentlich");
    case "mine":
      return t("Meine");
  }
}

export function SharedPacksSection({
  onOpenInstance,
  myId,
  friendCount,
}: {
  onOpenInstance: (instanceId: string) => void;
  myId: string | null;
  friendCount: number;
}) {
  const [scope, setScope] = useState<PackScope>("friends");
  const [running, setRunning] = useState<string | null>(null);
  packLists.useShown();
  // Loaded on show, on a change of scope and when the number of friends changes.
  const list = useCommandResult(() => packRequests.list(scope), [scope, friendCount], { onError: showError });
  const packs = list.error !== null ? [] : list.value;
  const load = list.reload;

  async function run(pack: PackEntry, action: () => Promise<unknown>) {
    setRunning(pack.id);
    try {
      await action();
    } catch (failure) {
      showError(errorText(failure));
    } finally {
      setRunning(null);
    }
  }

  const toggleVisibility = (pack: PackEntry) =>
    run(pack, async () => {
      await packRequests.setVisibility(pack);
      await load();
    });

  const stopSharing = async (pack: PackEntry) => {
    const question = t("\"{name}\" nicht mehr teilen?", { name: pack.name });
    if (!(await ask({ title: t("Teilen beenden"), text: question, confirmLabel: t("Löschen") }))) return;
    await run(pack, async () => {
      await packRequests.remove(pack);
      await load();
    });
  };

  const report = async (pack: PackEntry) => {
    const reason = await askText({
      title: t("Modpack melden"),
      text: t("Warum meldest du dieses Modpack?"),
      fieldLabel: t("Grund"),
      required: true,
      confirmLabel: t("Melden"),
    });
    if (reason === null || reason.trim() === "") return;
    await run(pack, async () => {
      await packRequests.report(pack, reason);
      showInfo(t("Danke, wir schauen es uns an."));
    });
  };

  // The install goes on when the list is left; the new instance then opens only while a
  // list of shared packs is still shown.
  const install = (pack: PackEntry) =>
    run(pack, async () => {
      showInfo(t("\"{name}\" wird installiert …", { name: pack.name }));
      const { instance, warnings } = await importSharedPack(pack.id, true);
      if (warnings.length > 0) showError(warnings.map(errorText).join("\n"));
      showInfo(t("Modpack \"{name}\" ist bereit.", { name: instance.name }));
      if (packLists.shown()) onOpenInstance(instance.id);
    });

  const tabs = (
    <div role="group" aria-label={t("Geteilte Modpacks")} className="flex flex-wrap gap-1">
      {scopes.map((id) => (
        <button
          key={id}
          type="button"
          aria-pressed={scope === id}
          onClick={() => setScope(id)}
          className={`rounded-md px-2 py-1 text-xs font-medium transition-colors ${
            scope === id ? "bg-panel-2 text-white" : "text-muted hover:text-white"
          }`}
        >
          {scopeLabel(id)}
        </button>
      ))}
    </div>
  );

  return (
    <FriendsSection title={t("Geteilte Modpacks")} actions={tabs} testId="shared-packs">
      {packs === null ? (
        <p className="flex items-center gap-2 py-2 text-sm text-muted">
          <LoaderCircle size={15} className="animate-spin" />
          {t("Lädt …")}
        </p>
      ) : packs.length === 0 ? (
        <p className="py-2 text-sm text-muted">{emptyPacksText(scope)}</p>
      ) : (
        packs.map((pack) => {
          const mine = pack.owner?.id === myId;
          const busy = running === pack.id;
          return (
            <div key={pack.id} data-testid="pack-row" className="flex items-center gap-3 rounded-xl px-2 py-2 hover:bg-panel-2/50">
              <ProjectIcon url={pack.iconUrl} title={pack.name} size={38} />
              <div className="min-w-0 flex-1">
                <p className="flex items-center gap-1.5 text-sm font-semibold">
                  <span title={pack.name} className="truncate">
                    {pack.name}
                  </span>
                  {pack.visibility === "public" ? (
                    <Earth size={13} aria-label={t("Öffentlich")} className="shrink-0 text-muted" />
                  ) : (
                    <Users size={13} aria-label={t("Nur Freunde")} className="shrink-0 text-muted" />
                  )}
                  {pack.removed ? (
                    <span className="shrink-0 rounded-md bg-red-500/15 px-1.5 py-0.5 text-[10px] font-bold text-red-300">
                      {t("entfernt")}
                    </span>
                  ) : null}
                </p>
                <p title={packLine(pack, myId)} className="truncate text-xs text-muted">
                  {packLine(pack, myId)}
                </p>
              </div>
              {mine ? (
                <>
                  {pack.visibility === "public" ? (
                    <RowButton title={t("{name} nur für Freunde freigeben", { name: pack.name })} disabled={busy} onClick={() => void toggleVisibility(pack)} icon={<Users size={15} />} />
                  ) : (
                    <RowButton title={t("{name} öffentlich machen", { name: pack.name })} disabled={busy} onClick={() => void toggleVisibility(pack)} icon={<Earth size={15} />} />
                  )}
                  <RowButton title={t("{name} löschen", { name: pack.name })} danger disabled={busy} onClick={() => void stopSharing(pack)} icon={<Trash2 size={15} />} />
                </>
              ) : (
                <>
                  {scope === "public" ? (
                    <RowButton title={t("{name} melden", { name: pack.name })} danger disabled={busy} onClick={() => void report(pack)} icon={<Flag size={15} />} />
                  ) : null}
                  <button
                    type="button"
                    disabled={busy}
                    aria-label={t("{name} installieren", { name: pack.name })}
                    onClick={() => void install(pack)}
                    className="inline-flex shrink-0 items-center gap-1.5 rounded-lg border border-line px-2.5 py-1.5 text-xs font-medium transition-colors enabled:hover:border-accent enabled:hover:bg-accent/10 disabled:opacity-50"
                  >
                    {busy ? <LoaderCircle size={14} className="animate-spin" /> : <Download size={14} />}
                    {t("Installieren")}
                  </button>
                </>
              )}
            </div>
          );
        })
      )}
    </FriendsSection>
  );
}

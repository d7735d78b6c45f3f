// The content of one instance: mods, resource packs, shader packs and the data packs of
// its worlds. Filter by type and text, switch entries on and off, remove them, copy
// local files in, check for updates and apply them. All file work is the back end's;
// after every change the list is loaded again.
import { useState } from "react";
import { CircleArrowUp, Compass, FilePlus2, LoaderCircle, RefreshCw, Search, Trash2 } from "lucide-react";
import { t } from "../i18n";
import { api, openFileDialog } from "../lib/api";
import {
  browseType,
  chosenPaths,
  contentFilterLabel,
  contentFilters,
  entryName,
  filterCounts,
  localAddDialog,
  localAddType,
  updateMap,
  updateTooltip,
  visibleEntries,
  withoutUpdate,
  type ContentFilter,
  type UpdateMap,
} from "../lib/contentTab";
import { contentTypeLabel } from "../lib/content";
import { errorText, formatSize } from "../lib/format";
import { instancePlace, reportInstallResult } from "../lib/install";
import { showError, showInfo } from "../lib/live";
import { ask } from "../lib/questions";
import type { ContentEntry, Instance, UpdateInfo } from "../lib/types";
import { useMounted } from "../lib/mounted";
import { useCommandResult } from "../lib/commandResult";
import { LoadingLine, PlatformBadge } from "../components/ContentBadges";
import { EnableSwitch } from "../components/EnableSwitch";
import { Notice } from "../components/primitives";
import { ProjectIcon } from "../components/ProjectIcon";

const borderedButton =
  "inline-flex items-center gap-2 rounded-xl border border-line px-4 py-2 text-sm font-medium transition-colors enabled:hover:bg-panel-2 disabled:cursor-not-allowed disabled:opacity-40";

function EntryRow({
  entry,
  showType,
  update,
  pending,
  disabled,
  onToggle,
  onRemove,
  onUpdate,
}: {
  entry: ContentEntry;
  showType: boolean;
  update: UpdateInfo | undefined;
  pending: boolean;
  disabled: boolean;
  onToggle: () => void;
  onRemove: () => void;
  onUpdate: (update: UpdateInfo) => void;
}) {
  const name = entryName(entry);
  return (
    <li
      data-testid="content-entry"
      className={`flex items-center gap-3 rounded-xl border border-line bg-panel px-3 py-2.5 ${entry.enabled ? "" : "opacity-55"}`}
    >
      <ProjectIcon url={entry.iconUrl} title={name} size={36} />
      <div className="min-w-0 flex-1">
        <div className="flex min-w-0 items-center gap-2">
          <span data-testid="content-name" className="truncate text-sm font-semibold">{name}</span>
          {entry.platform ? <PlatformBadge platform={entry.platform} /> : null}
          {showType ? <span className="shrink-0 text-[11px] text-muted">{contentTypeLabel(entry.projectType)}</span> : null}
        </div>
        <p data-testid="content-details" className="truncate text-xs text-muted">
          {entry.versionName ? `${entry.versionName} · ` : null}
          {entry.world !== null ? `${t("Welt:")} ${entry.world} · ` : null}
          <span className="font-mono">{entry.fileName}</span>
          {entry.isDir ? null : ` · ${formatSize(entry.size)}`}
        </p>
      </div>
      {update ? (
        <button
          type="button"
          title={updateTooltip(update)}
          aria-label={t("{name} auf {version} aktualisieren", { name, version: update.newVersionName })}
          disabled={disabled || pending}
          onClick={() => onUpdate(update)}
          className="inline-flex shrink-0 items-center gap-1.5 rounded-lg bg-emerald-500/15 px-2.5 py-1.5 text-xs font-semibold text-emerald-300 transition-colors enabled:hover:bg-emerald-500/25 disabled:opacity-50"
        >
          {pending ? <LoaderCircle size={13} className="animate-spin" /> : <CircleArrowUp size={13} />}
          {update.newVersionName}
        </button>
      ) : null}
      <EnableSwitch name={name} checked={entry.enabled} disabled={disabled || pending} onChange={onToggle} />
      <button
        type="button"
        title={t("{name} entfernen", { name })}
        aria-label={t("{name} entfernen", { name })}
        disabled={disabled || pending}
        onClick={onRemove}
        className="shrink-0 rounded-lg p-1.5 text-muted transition-colors enabled:hover:text-red-400 disabled:opacity-30"
      >
        <Trash2 size={16} />
      </button>
    </li>
  );
}

export function ContentTab({
  instance,
  disabled,
  onBrowse,
}: {
  instance: Instance;
  disabled: boolean;
  onBrowse: (projectType: string) => void;
}) {
  const [filter, setFilter] = useState<ContentFilter>("all");
  const [query, setQuery] = useState("");
  const [updates, setUpdates] = useState<UpdateMap | null>(null);
  const [checking, setChecking] = useState(false);
  const [pending, setPending] = useState<ReadonlySet<string>>(() => new Set());
  const mounted = useMounted();
  const list = useCommandResult(() => api.listContent(instance.id), [instance.id], { keep: true, onError: showError });
  const entries = list.value;
  const load = list.reload;

  const mark = (path: string, on: boolean) =>
    setPending((current) => {
      const next = new Set(current);
      if (on) next.add(path);
      else next.delete(path);
      return next;
    });

  async function toggle(entry: ContentEntry) {
    mark(entry.path, true);
    try {
      await api.setContentEnabled(instance.id, entry.path, !entry.enabled);
      await load();
    } catch (failure) {
      showError(errorText(failure));
    } finally {
      if (mounted()) mark(entry.path, false);
    }
  }

  async function remove(entry: ContentEntry) {
    const name = entryName(entry);
    if (!(await ask({ title: t("Inhalt entfernen"), text: t("\"{name}\" entfernen?", { name }), confirmLabel: t("Entfernen") }))) return;
    try {
      await api.removeContent(instance.id, entry.path);
      await load();
    } catch (failure) {
      showError(errorText(failure));
    }
  }

  const addType = localAddType(filter);

  async function addLocalFiles() {
    const type = addType;
    if (type === null) return;
    try {
      const files = chosenPaths(await openFileDialog(localAddDialog(type)));
      if (files.length === 0) return;
      const n = await api.addLocalContent(instance.id, type, files);
      showInfo(t("{n} Datei(en) hinzugefügt.", { n }));
      await load();
    } catch (failure) {
      showError(errorText(failure));
    }
  }

  async function checkForUpdates() {
    setChecking(true);
    try {
      const found = await api.checkUpdates(instance.id);
      if (!mounted()) return;
      setUpdates(updateMap(found));
      showInfo(
        found.length === 0 ? t("Alles ist auf dem neuesten Stand.") : t("{n} Update(s) verfügbar.", { n: found.length }),
      );
      await load();
    } catch (failure) {
      showError(errorText(failure));
    } finally {
      if (mounted()) setChecking(false);
    }
  }

  /** Installs one update; the callers load the list afterwards. */
  async function applyContentUpdate(update: UpdateInfo) {
    mark(update.path, true);
    try {
      const result = await api.applyUpdate(instance.id, update);
      await reportInstallResult(
        {
          platform: update.platform,
          projectId: update.projectId,
          title: update.title,
          projectType: update.projectType,
          iconUrl: null,
        },
        result,
        instancePlace(instance),
      );
      if (mounted()) setUpdates((current) => withoutUpdate(current, update.path));
    } catch (failure) {
      showError(errorText(failure));
    } finally {
      if (mounted()) mark(update.path, false);
    }
  }

  async function updateOne(update: UpdateInfo) {
    await applyContentUpdate(update);
    await load();
  }

  async function updateAll() {
    // The updates as they stand now; one that fails does not stop the others.
    for (const update of [...(updates?.values() ?? [])]) await applyContentUpdate(update);
    await load();
  }

  const counts = filterCounts(entries);
  const shown = entries === null ? [] : visibleEntries(entries, filter, query);
  const updateCount = updates?.size ?? 0;

  return (
    <div data-testid="content-tab" className="flex flex-col gap-3 pb-8">
      <div className="flex flex-wrap items-center gap-1">
        {contentFilters.map((id) => (
          <button
            key={id}
            type="button"
            aria-pressed={filter === id}
            onClick={() => setFilter(id)}
            className={`rounded-lg px-3 py-1.5 text-sm transition-colors ${
              filter === id ? "bg-panel-2 text-white" : "text-muted hover:text-white"
            }`}
          >
            {contentFilterLabel(id)}
            <span className="ml-1.5 text-xs opacity-60">{counts[id]}</span>
          </button>
        ))}
        <label className="relative ml-auto w-56">
          <Search size={14} className="pointer-events-none absolute top-1/2 left-3 -translate-y-1/2 text-muted" />
          <input
            type="search"
            value={query}
            placeholder={t("Filtern …")}
            aria-label={t("Filtern …")}
            onChange={(event) => setQuery(event.target.value)}
            className="w-full rounded-lg border border-line bg-base py-1.5 pr-3 pl-8 text-sm text-zinc-100 outline-none transition-colors focus:border-accent"
          />
        </label>
      </div>

      <div className="flex flex-wrap items-center gap-2">
        <button
          type="button"
          onClick={() => onBrowse(browseType(filter, instance.loader))}
          className="inline-flex items-center gap-2 rounded-xl bg-accent px-4 py-2 text-sm font-semibold text-white transition-colors hover:bg-accent-soft"
        >
          <Compass size={15} />
          {t("Inhalte entdecken")}
        </button>
        <button
          type="button"
          disabled={disabled || addType === null}
          onClick={() => void addLocalFiles()}
          className={borderedButton}
        >
          <FilePlus2 size={15} />
          {t("Datei hinzufügen")}
        </button>
        <button
          type="button"
          disabled={checking || entries === null || entries.length === 0}
          onClick={() => void checkForUpdates()}
          className={borderedButton}
        >
          {checking ? <LoaderCircle size={15} className="animate-spin" /> : <RefreshCw size={15} />}
          {t("Updates prüfen")}
        </button>
        {updateCount > 0 ? (
          <button
            type="button"
            disabled={disabled}
            onClick={() => void updateAll()}
            className="inline-flex items-center gap-2 rounded-xl border border-emerald-500/40 bg-emerald-500/10 px-4 py-2 text-sm font-medium text-emerald-200 transition-colors enabled:hover:bg-emerald-500/20 disabled:cursor-not-allowed disabled:opacity-40"
          >
            <CircleArrowUp size={15} />
            {`${t("Alle aktualisieren")} (${updateCount})`}
          </button>
        ) : null}
      </div>

      {disabled ? <Notice>{t("Inhalte können erst geändert werden, wenn das Spiel beendet ist.")}</Notice> : null}

      {entries === null ? (
        <LoadingLine />
      ) : shown.length === 0 ? (
        <div className="rounded-2xl border border-dashed border-line px-6 py-10 text-center text-sm text-muted">
          {entries.length === 0 ? t("Noch keine Inhalte installiert.") : t("Keine Treffer.")}
        </div>
      ) : (
        <ul className="flex flex-col gap-1.5">
          {shown.map((entry) => (
            <EntryRow
              key={entry.path}
              entry={entry}
              showType={filter === "all"}
              update={updates?.get(entry.path)}
              pending={pending.has(entry.path)}
              disabled={disabled}
              onToggle={() => void toggle(entry)}
              onRemove={() => void remove(entry)}
              onUpdate={(update) => void updateOne(update)}
            />
          ))}
        </ul>
      )}
    </div>
  );
}

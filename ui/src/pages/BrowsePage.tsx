// The browse page: searches Modrinth, CurseForge and Hangar, shows twenty hits a page,
// opens a project's page, and installs content or modpacks, optionally straight into
// the instance the page was opened for.
import { useRef, useState } from "react";
import { FileUp, LoaderCircle, X } from "lucide-react";
import { t, translateBackendText } from "../i18n";
import {
  hitSubject,
  installRoute,
  pageCount,
  projectKey,
  usesLoaderFilter,
  visibleWarnings,
  type InstallSubject,
} from "../lib/browse";
import { useBrowseSearch } from "../lib/browseSearch";
import { loaderLabel } from "../lib/content";
import { errorText } from "../lib/format";
import { installModpackProject, installProject, installServerPlugin, instancePlace } from "../lib/install";
import { showError } from "../lib/live";
import { importModpackFile } from "../lib/modpackFile";
import type { BrowseContext } from "../lib/navigation";
import type { ContentVersion, Instance, SearchHit } from "../lib/types";
import { useMounted } from "../lib/mounted";
import { ask } from "../lib/questions";
import { BrowseFilters } from "../components/browse/BrowseFilters";
import { HitList, Pager } from "../components/browse/HitList";
import { InstallDialog } from "../components/InstallDialog";
import { ProjectIcon } from "../components/ProjectIcon";
import { Notice } from "../components/primitives";
import { ProjectPage } from "./ProjectPage";

const curseforgeConsoleUrl = "https://console.curseforge.com/";

export function BrowsePage({
  context,
  instances,
  curseforgeConfigured,
  onContextChange,
  onOpenInstance,
}: {
  context: BrowseContext;
  instances: Instance[];
  curseforgeConfigured: boolean;
  onContextChange: (context: BrowseContext) => void;
  onOpenInstance: (id: string) => void;
}) {
  const target = context.instanceId === null ? null : (instances.find((instance) => instance.id === context.instanceId) ?? null);
  const type = context.projectType;

  const headerRef = useRef<HTMLElement>(null);
  const search = useBrowseSearch({ target, type, onResult: () => headerRef.current?.scrollIntoView({ block: "start" }) });
  const { platform, gameVersion, loader, page, result, loading, error } = search;
  const [openHit, setOpenHit] = useState<SearchHit | null>(null);
  const [dialog, setDialog] = useState<{ subject: InstallSubject; version: ContentVersion | null } | null>(null);
  const [installing, setInstalling] = useState<ReadonlySet<string>>(new Set());
  const [importing, setImporting] = useState(false);
  const mounted = useMounted();

  function markInstalling(key: string, on: boolean) {
    setInstalling((current) => {
      const next = new Set(current);
      if (on) next.add(key);
      else next.delete(key);
      return next;
    });
  }

  async function install(subject: InstallSubject, version: ContentVersion | null) {
    const route = installRoute(subject.projectType, target !== null);
    if (route === "dialog") {
      setDialog({ subject, version });
      return;
    }
    const key = projectKey(subject.platform, subject.projectId);
    markInstalling(key, true);
    try {
      const versionId = version?.id ?? null;
      if (route === "modpack") {
        const imported = await installModpackProject(subject, versionId, { gameVersion, loader });
        // The pack shows as ready before the question comes.
        markInstalling(key, false);
        const { name, id } = imported.instance;
        const question = { title: t("Modpack installiert"), text: t("\"{name}\" ist installiert. Jetzt öffnen?", { name }) };
        if (mounted() && (await ask({ ...question, confirmLabel: t("Öffnen"), cancelLabel: t("Später"), look: "primary" }))) {
          onOpenInstance(id);
        }
      } else if (route === "plugin") {
        await installServerPlugin(subject, versionId);
      } else if (target) {
        await installProject(subject, versionId, { kind: "instance", instanceId: target.id, world: null }, instancePlace(target));
      }
    } catch (failure) {
      showError(errorText(failure));
    } finally {
      markInstalling(key, false);
    }
  }

  function importModpack() {
    return importModpackFile({
      filterName: t("Modpack"),
      startText: t("Modpack wird importiert …"),
      onStart: () => setImporting(true),
      // A page left meanwhile does not pull the user back to the new instance.
      onReady: (instance) => {
        if (mounted()) onOpenInstance(instance.id);
      },
      onSettled: () => {
        if (mounted()) setImporting(false);
      },
    });
  }

  const installDialog = dialog ? (
    <InstallDialog
      subject={dialog.subject}
      version={dialog.version}
      instances={instances}
      defaultInstanceId={context.instanceId}
      onClose={() => setDialog(null)}
      onDone={() => setDialog(null)}
    />
  ) : null;

  const projectLoader = usesLoaderFilter(type) ? loader : null;
  if (openHit) {
    return (
      <>
        <ProjectPage
          key={projectKey(openHit.platform, openHit.id)}
          hit={openHit}
          gameVersion={gameVersion}
          loader={projectLoader}
          installing={installing.has(projectKey(openHit.platform, openHit.id))}
          onBack={() => setOpenHit(null)}
          onInstall={(subject, version) => void install(subject, version)}
        />
        {installDialog}
      </>
    );
  }

  const pages = pageCount(result);
  const warnings = result ? visibleWarnings(result.warnings, curseforgeConfigured) : [];

  return (
    <div>
      <header ref={headerRef} className="mb-6 flex scroll-mt-8 items-end justify-between gap-6">
        <div className="min-w-0">
          <h1 className="text-3xl font-bold tracking-tight">{t("Entdecken")}</h1>
          <p className="mt-1 text-sm text-muted">
            {t("Modpacks, Mods, Shader, Resourcepacks, Datapacks und Plugins von Modrinth, CurseForge und Hangar.")}
          </p>
        </div>
        {target === null ? (
          <button
            type="button"
            disabled={importing}
            aria-busy={importing}
            onClick={() => void importModpack()}
            className="inline-flex shrink-0 items-center gap-2 rounded-xl border border-line bg-panel px-4 py-2.5 text-sm font-medium text-zinc-200 transition-colors enabled:hover:border-accent/50 enabled:hover:bg-panel-2 disabled:cursor-wait disabled:opacity-60"
          >
            {importing ? <LoaderCircle size={17} className="animate-spin" /> : <FileUp size={17} className="text-muted" />}
            {t("Modpack-Datei importieren")}
          </button>
        ) : null}
      </header>

      {target !== null ? (
        <div
          data-testid="target-banner"
          className="mb-5 flex items-center gap-3 rounded-xl border border-accent/30 bg-accent/10 px-4 py-2.5 text-sm"
        >
          <ProjectIcon url={target.iconUrl} title={target.name} size={28} />
          <span className="min-w-0 flex-1 truncate">
            {t("Installiert direkt in")} <strong>{target.name}</strong> ({target.mcVersion} · {loaderLabel(target.loader)})
          </span>
          <button type="button" onClick={() => onOpenInstance(target.id)} className="shrink-0 text-accent-soft hover:underline">
            {t("Zur Instanz")}
          </button>
          <button
            type="button"
            title={t("Ohne Instanz suchen")}
            aria-label={t("Ohne Instanz suchen")}
            onClick={() => onContextChange({ instanceId: null, projectType: type })}
            className="shrink-0 rounded-md p-1 text-muted transition-colors hover:bg-panel-2 hover:text-white"
          >
            <X size={15} />
          </button>
        </div>
      ) : null}

      <BrowseFilters
        search={search}
        type={type}
        bound={target !== null}
        onType={(id) => onContextChange({ instanceId: context.instanceId, projectType: id })}
      />

      {!curseforgeConfigured && platform === "curseforge" ? (
        <Notice>
          {t(
            "CurseForge braucht einen kostenlosen API-Key (erhältlich unter {url}). Trage ihn unter Einstellungen → Konfiguration in die config.json ein.",
            { url: curseforgeConsoleUrl },
          )}
        </Notice>
      ) : null}
      {warnings.map((warning, index) => (
        <Notice key={`${index} ${warning}`}>{translateBackendText(warning)}</Notice>
      ))}
      {!curseforgeConfigured && platform === "all" ? (
        <p data-testid="curseforge-hint" className="mb-3 text-xs text-muted">
          {t("CurseForge ist nicht eingerichtet – es werden nur Modrinth-Ergebnisse gezeigt.")}
        </p>
      ) : null}
      {error !== null ? <Notice error>{error}</Notice> : null}

      <HitList
        result={result}
        loading={loading}
        installing={installing}
        onOpen={setOpenHit}
        onInstall={(hit) => void install(hitSubject(hit), null)}
      />

      {result !== null && pages > 1 ? <Pager page={page} pages={pages} loading={loading} onPage={search.setPage} /> : null}

      {installDialog}
    </div>
  );
}

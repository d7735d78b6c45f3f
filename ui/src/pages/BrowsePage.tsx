// The browse page: searches Modrinth, CurseForge and Hangar, shows twenty hits a page,
// opens a project's page, and installs content or modpacks, optionally straight into
// the instance the page was opened for.
import { useEffect, useRef, useState } from "react";
import {
  CalendarDays,
  ChevronLeft,
  ChevronRight,
  Download,
  FileUp,
  LoaderCircle,
  Search,
  X,
} from "lucide-react";
import { t, translateBackendText } from "../i18n";
import { api, openFileDialog } from "../lib/api";
import {
  buildSearchQuery,
  hitActionLabel,
  hitSubject,
  instanceFilters,
  installRoute,
  pageCount,
  platformChoices,
  platformForType,
  projectKey,
  searchDelayMs,
  sortOptions,
  typeTabs,
  usesLoaderFilter,
  visibleWarnings,
  type InstallSubject,
  type PlatformChoice,
  type SortId,
} from "../lib/browse";
import { contentTypeLabel, loaderLabel, loaderOptions, platformName } from "../lib/content";
import { errorText, formatAgo, formatCount } from "../lib/format";
import { installModpackProject, installProject, installServerPlugin, instancePlace, warningText } from "../lib/install";
import { showError, showInfo } from "../lib/live";
import type { BrowseContext } from "../lib/navigation";
import type { ContentCategory, ContentVersion, Instance, SearchHit, SearchResult, VersionSummary } from "../lib/types";
import { useMounted } from "../lib/mounted";
import { PlatformBadge } from "../components/ContentBadges";
import { InstallDialog } from "../components/InstallDialog";
import { ProjectIcon } from "../components/ProjectIcon";
import { Notice, OutlineButton, SelectField } from "../components/primitives";
import { ProjectPage } from "./ProjectPage";

const curseforgeConsoleUrl = "https://console.curseforge.com/";

// Select fields carry text values; this one stands for "no filter".
const anyValue = "";

function HitCard({
  hit,
  installing,
  onOpen,
  onInstall,
}: {
  hit: SearchHit;
  installing: boolean;
  onOpen: () => void;
  onInstall: () => void;
}) {
  return (
    <article
      data-testid="hit-card"
      onClick={onOpen}
      className="flex cursor-pointer items-center gap-4 rounded-2xl border border-line bg-panel p-4 transition-colors hover:border-accent"
    >
      <ProjectIcon url={hit.iconUrl} title={hit.title} size={64} />
      <div className="min-w-0 flex-1">
        <div className="flex min-w-0 items-center gap-2">
          <button type="button" className="truncate text-left font-semibold outline-none focus-visible:underline">
            {hit.title}
          </button>
          {hit.author ? <span className="shrink-0 text-sm text-muted">{t("von {author}", { author: hit.author })}</span> : null}
          <PlatformBadge platform={hit.platform} />
        </div>
        <p className="mt-1 line-clamp-2 text-sm text-zinc-400">{hit.description}</p>
        <div className="mt-2 flex flex-wrap items-center gap-x-4 gap-y-1.5 text-xs text-muted">
          <span className="inline-flex items-center gap-1">
            <Download size={13} />
            {formatCount(hit.downloads)}
          </span>
          <span className="inline-flex items-center gap-1">
            <CalendarDays size={13} />
            {formatAgo(hit.updated)}
          </span>
          {hit.categories.slice(0, 4).map((category) => (
            <span key={category} className="rounded-md bg-panel-2 px-2 py-0.5 text-zinc-300">
              {category}
            </span>
          ))}
        </div>
      </div>
      <button
        type="button"
        disabled={installing}
        aria-busy={installing}
        onClick={(event) => {
          event.stopPropagation();
          onInstall();
        }}
        className="inline-flex shrink-0 items-center gap-2 rounded-xl bg-accent/15 px-4 py-2 text-sm font-semibold text-accent-soft transition-colors enabled:hover:bg-accent enabled:hover:text-white disabled:cursor-wait disabled:opacity-60"
      >
        {installing ? <LoaderCircle size={16} className="animate-spin" /> : <Download size={16} />}
        {t(hitActionLabel(hit.projectType))}
      </button>
    </article>
  );
}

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
  const targetId = target?.id ?? null;
  const type = context.projectType;

  const [platform, setPlatform] = useState<PlatformChoice>("all");
  const [searchText, setSearchText] = useState("");
  const [query, setQuery] = useState("");
  const [gameVersion, setGameVersion] = useState<string | null>(() => instanceFilters(target).gameVersion);
  const [loader, setLoader] = useState<string | null>(() => instanceFilters(target).loader);
  const [category, setCategory] = useState<string | null>(null);
  const [sort, setSort] = useState<SortId>("relevance");
  const [page, setPage] = useState(0);
  const [gameVersions, setGameVersions] = useState<VersionSummary[]>([]);
  const [categories, setCategories] = useState<ContentCategory[]>([]);
  const [result, setResult] = useState<SearchResult | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [openHit, setOpenHit] = useState<SearchHit | null>(null);
  const [dialog, setDialog] = useState<{ subject: InstallSubject; version: ContentVersion | null } | null>(null);
  const [installing, setInstalling] = useState<ReadonlySet<string>>(new Set());
  const [importing, setImporting] = useState(false);
  const headerRef = useRef<HTMLElement>(null);
  const mounted = useMounted();

  // A new target instance brings its own filters; a new type may rule out Hangar.
  // Both are settled during render, so no search runs with the outdated values.
  const [seenTargetId, setSeenTargetId] = useState(targetId);
  if (seenTargetId !== targetId) {
    setSeenTargetId(targetId);
    const filters = instanceFilters(target);
    setGameVersion(filters.gameVersion);
    setLoader(filters.loader);
    setPage(0);
  }
  const [seenType, setSeenType] = useState(type);
  if (seenType !== type) {
    setSeenType(type);
    setPlatform((current) => platformForType(type, current));
    setCategory(null);
    setPage(0);
  }

  useEffect(() => {
    api.minecraftVersions(false).then(
      (list) => {
        if (mounted()) setGameVersions(list);
      },
      () => {},
    );
  }, []);

  useEffect(() => {
    let cancelled = false;
    setCategories([]);
    api.categories(platform, type).then(
      (list) => {
        if (!cancelled) setCategories(list);
      },
      () => {},
    );
    return () => {
      cancelled = true;
    };
  }, [platform, type]);

  useEffect(() => {
    const timer = setTimeout(() => {
      setQuery(searchText.trim());
      setPage(0);
    }, searchDelayMs);
    return () => clearTimeout(timer);
  }, [searchText]);

  useEffect(() => {
    let cancelled = false;
    setLoading(true);
    setError(null);
    api
      .search(buildSearchQuery({ platform, type, query, gameVersion, loader, category, sort, page }))
      .then(
        (answer) => {
          if (cancelled) return;
          setResult(answer);
          headerRef.current?.scrollIntoView({ block: "start" });
        },
        (failure) => {
          if (!cancelled) setError(errorText(failure));
        },
      )
      .finally(() => {
        if (!cancelled) setLoading(false);
      });
    return () => {
      cancelled = true;
    };
  }, [platform, type, query, gameVersion, loader, category, sort, page]);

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
        if (mounted() && window.confirm(t("\"{name}\" ist installiert. Jetzt öffnen?", { name: imported.instance.name }))) {
          onOpenInstance(imported.instance.id);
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

  async function importModpackFile() {
    const path = await openFileDialog({ multiple: false, filters: [{ name: t("Modpack"), extensions: ["mrpack", "zip"] }] });
    if (typeof path !== "string") return;
    setImporting(true);
    showInfo(t("Modpack wird importiert …"));
    try {
      const imported = await api.importModpack(path);
      const warnings = warningText(imported.warnings);
      if (warnings !== null) showError(warnings);
      showInfo(t("Modpack \"{name}\" ist bereit.", { name: imported.instance.name }));
      // A page left meanwhile does not pull the user back to the new instance.
      if (mounted()) onOpenInstance(imported.instance.id);
    } catch (failure) {
      showError(errorText(failure));
    } finally {
      if (mounted()) setImporting(false);
    }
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
  const typePlural = contentTypeLabel(type, true);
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
            onClick={() => void importModpackFile()}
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

      <div role="group" aria-label={t("Inhaltstypen")} className="mb-4 flex flex-wrap gap-1.5">
        {typeTabs(target !== null).map((id) => (
          <button
            key={id}
            type="button"
            aria-pressed={id === type}
            onClick={() => onContextChange({ instanceId: context.instanceId, projectType: id })}
            className={`rounded-lg px-4 py-2 text-sm font-medium transition-colors ${
              id === type ? "bg-accent/15 text-white" : "text-muted hover:bg-panel-2 hover:text-white"
            }`}
          >
            {contentTypeLabel(id, true)}
          </button>
        ))}
      </div>

      <div className="mb-3 flex flex-wrap items-center gap-3">
        <div className="relative min-w-64 flex-1">
          <Search size={16} className="pointer-events-none absolute top-1/2 left-3 -translate-y-1/2 text-muted" />
          <input
            type="search"
            value={searchText}
            onChange={(event) => setSearchText(event.target.value)}
            placeholder={t("{type} durchsuchen …", { type: typePlural })}
            className="h-10 w-full rounded-xl border border-line bg-panel pr-3 pl-9 text-sm text-zinc-100 outline-none transition-colors focus:border-accent"
          />
        </div>
        <div role="group" aria-label={t("Plattform")} className="flex rounded-xl border border-line bg-panel p-1">
          {platformChoices(type).map((id) => (
            <button
              key={id}
              type="button"
              aria-pressed={id === platform}
              onClick={() => {
                setPlatform(id);
                setCategory(null);
                setPage(0);
              }}
              className={`rounded-lg px-3 py-1.5 text-sm transition-colors ${
                id === platform ? "bg-panel-2 font-medium text-white" : "text-muted hover:text-white"
              }`}
            >
              {id === "all" ? t("Alle") : platformName(id)}
            </button>
          ))}
        </div>
      </div>

      <div className="mb-5 flex flex-wrap items-center gap-2">
        <SelectField
          label={t("Spielversion")}
          value={gameVersion ?? anyValue}
          onChange={(value) => {
            setGameVersion(value === anyValue ? null : value);
            setPage(0);
          }}
        >
          <option value={anyValue}>{t("Alle Versionen")}</option>
          {gameVersion !== null && !gameVersions.some((version) => version.id === gameVersion) ? (
            <option value={gameVersion}>{gameVersion}</option>
          ) : null}
          {gameVersions.map((version) => (
            <option key={version.id} value={version.id}>
              {version.id}
            </option>
          ))}
        </SelectField>
        {usesLoaderFilter(type) ? (
          <SelectField
            label={t("Loader")}
            value={loader ?? anyValue}
            onChange={(value) => {
              setLoader(value === anyValue ? null : value);
              setPage(0);
            }}
          >
            <option value={anyValue}>{t("Alle Loader")}</option>
            {loaderOptions
              .filter((option) => option.id !== "vanilla")
              .map((option) => (
                <option key={option.id} value={option.id}>
                  {option.label}
                </option>
              ))}
          </SelectField>
        ) : null}
        <SelectField
          label={t("Kategorie")}
          value={category ?? anyValue}
          onChange={(value) => {
            setCategory(value === anyValue ? null : value);
            setPage(0);
          }}
        >
          <option value={anyValue}>{t("Alle Kategorien")}</option>
          {categories.map((entry) => (
            <option key={entry.id} value={entry.id}>
              {entry.name}
            </option>
          ))}
        </SelectField>
        <SelectField
          label={t("Sortierung")}
          value={sort}
          onChange={(value) => {
            setSort(value as SortId);
            setPage(0);
          }}
        >
          {sortOptions.map((option) => (
            <option key={option.id} value={option.id}>
              {t("Sortieren:")} {t(option.label)}
            </option>
          ))}
        </SelectField>
        {result ? (
          <span data-testid="result-count" className="ml-auto text-sm text-muted">
            {t("{n} Ergebnisse", { n: formatCount(result.total) })}
          </span>
        ) : null}
      </div>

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

      {result === null ? (
        loading ? (
          <div className="flex items-center gap-2 py-10 text-sm text-muted">
            <LoaderCircle size={16} className="animate-spin" />
            {t("Suche läuft …")}
          </div>
        ) : null
      ) : result.hits.length === 0 ? (
        loading ? null : (
          <div className="rounded-2xl border border-dashed border-line px-6 py-12 text-center text-sm text-muted">
            {t("Nichts gefunden. Probiere andere Filter.")}
          </div>
        )
      ) : (
        <div data-testid="hit-list" aria-busy={loading} className={`flex flex-col gap-3 transition-opacity ${loading ? "opacity-50" : ""}`}>
          {result.hits.map((hit) => {
            const key = projectKey(hit.platform, hit.id);
            return (
              <HitCard
                key={key}
                hit={hit}
                installing={installing.has(key)}
                onOpen={() => setOpenHit(hit)}
                onInstall={() => void install(hitSubject(hit), null)}
              />
            );
          })}
        </div>
      )}

      {result !== null && pages > 1 ? (
        <div data-testid="pager" className="mt-6 flex items-center justify-center gap-4">
          <OutlineButton disabled={page === 0 || loading} onClick={() => setPage(page - 1)}>
            <ChevronLeft size={16} />
            {t("Zurück")}
          </OutlineButton>
          <span className="text-sm text-muted">{t("Seite {page} von {total}", { page: page + 1, total: formatCount(pages) })}</span>
          <OutlineButton disabled={page + 1 >= pages || loading} onClick={() => setPage(page + 1)}>
            {t("Weiter")}
            <ChevronRight size={16} />
          </OutlineButton>
        </div>
      ) : null}

      {installDialog}
    </div>
  );
}

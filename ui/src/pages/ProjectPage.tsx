// One platform project opened from the browse page: header, description, versions with
// their changelogs, and the gallery. What an install does is the browse page's call.
import { useState } from "react";
import { createPortal } from "react-dom";
import { ArrowLeft, CalendarDays, ChevronDown, Download, ExternalLink, LoaderCircle } from "lucide-react";
import { t, translateBackendText } from "../i18n";
import { api } from "../lib/api";
import { openOutside } from "../lib/opener";
import type { InstallSubject } from "../lib/browse";
import { contentTypeLabel } from "../lib/content";
import { errorText, formatAgo, formatCount } from "../lib/format";
import {
  matchingFilterText,
  needsManualDownload,
  projectActionLabel,
  projectFigures,
  projectSubject,
  versionDetailLine,
} from "../lib/project";
import { isWebAddress } from "../lib/richText";
import type { ContentVersion, ProjectDetails, SearchHit } from "../lib/types";
import { useCommandResult } from "../lib/commandResult";
import { useMounted } from "../lib/mounted";
import { LoadingLine, PlatformBadge, VersionTypeBadge } from "../components/ContentBadges";
import { ProjectIcon } from "../components/ProjectIcon";
import { RichText } from "../components/RichText";
import { TabButton } from "../components/primitives";
import { useModalDialog } from "../components/keyboard";

type Tab = "description" | "versions" | "gallery";

function openWebAddress(url: string) {
  if (isWebAddress(url)) void openOutside(url);
}

/** A version's install button named after the version (the button shows the action alone). */
function versionActionName(type: string, name: string): string {
  if (type === "plugin") return t("{name} herunterladen", { name });
  if (type === "modpack") return t("{name} als Instanz installieren", { name });
  return t("{name} installieren", { name });
}

function VersionRow({
  version,
  projectType,
  actionLabel,
  disabled,
  onInstall,
}: {
  version: ContentVersion;
  projectType: string;
  actionLabel: string;
  disabled: boolean;
  onInstall: () => void;
}) {
  const [open, setOpen] = useState(false);
  const [changelog, setChangelog] = useState<string | null>(version.changelog);
  const [loading, setLoading] = useState(false);
  const mounted = useMounted();

  async function toggle() {
    setOpen((value) => !value);
    if (changelog !== null || loading) return;
    setLoading(true);
    let text: string;
    try {
      text = await api.changelog(version.platform, version.projectId, version.id);
    } catch (failure) {
      text = `${t("Changelog konnte nicht geladen werden:")} ${errorText(failure)}`;
    }
    if (!mounted()) return;
    setChangelog(text);
    setLoading(false);
  }

  return (
    <div data-testid="version-row" className="rounded-xl border border-line bg-panel">
      <div className="flex items-center gap-3 px-3 py-2.5">
        <button
          type="button"
          title={t("Changelog")}
          aria-label={t("Changelog von {name}", { name: version.name })}
          aria-expanded={open}
          onClick={() => void toggle()}
          className="rounded-lg p-1.5 text-muted transition-colors hover:bg-panel-2 hover:text-white"
        >
          <ChevronDown size={16} className={`transition-transform ${open ? "rotate-180" : ""}`} />
        </button>
        <div className="min-w-0 flex-1">
          <div className="flex flex-wrap items-center gap-2">
            <span className="truncate font-semibold">{version.name}</span>
            <VersionTypeBadge type={version.versionType} />
            {needsManualDownload(version) ? (
              <span className="rounded bg-orange-500/15 px-1.5 py-0.5 text-[11px] leading-none font-semibold text-orange-300">
                {t("manueller Download")}
              </span>
            ) : null}
          </div>
          <div data-testid="version-detail" className="mt-0.5 truncate text-xs text-muted">
            {versionDetailLine(version)}
          </div>
        </div>
        <div className="hidden shrink-0 text-right text-xs text-muted lg:block">
          <div>{formatAgo(version.date)}</div>
          <div>{t("{n} Downloads", { n: formatCount(version.downloads) })}</div>
        </div>
        <button
          type="button"
          disabled={disabled || version.file === null}
          aria-label={versionActionName(projectType, version.name)}
          onClick={onInstall}
          className="shrink-0 rounded-lg bg-accent/15 px-3 py-1.5 text-sm font-medium text-accent-soft transition-colors enabled:hover:bg-accent enabled:hover:text-white disabled:cursor-not-allowed disabled:opacity-40"
        >
          {actionLabel}
        </button>
      </div>
      {open ? (
        <div data-testid="changelog" className="border-t border-line px-4 py-3">
          {loading ? (
            <LoadingLine />
          ) : changelog ? (
            <RichText text={changelog} format={version.changelogFormat} className="text-sm" />
          ) : (
            <p className="text-sm text-muted">{t("Kein Changelog.")}</p>
          )}
        </div>
      ) : null}
    </div>
  );
}

type GalleryImage = ProjectDetails["gallery"][number];

/**
 * A gallery image over the whole window, drawn into the body so the page's entrance
 * animation cannot hold it inside the page. It keeps the focus while open; a click
 * anywhere or Escape closes it.
 */
function Lightbox({ image, onClose }: { image: GalleryImage; onClose: () => void }) {
  const dialogRef = useModalDialog(onClose);
  return createPortal(
    <div
      ref={dialogRef}
      role="dialog"
      aria-modal="true"
      aria-label={image.title || t("Galerie")}
      tabIndex={-1}
      data-testid="lightbox"
      onClick={onClose}
      className="fixed inset-0 z-50 flex animate-fade-up items-center justify-center bg-black/80 p-6 outline-none"
    >
      <img src={image.url} alt={image.title ?? ""} className="max-h-full max-w-full rounded-xl" />
    </div>,
    document.body,
  );
}

export function ProjectPage({
  hit,
  gameVersion,
  loader,
  installing,
  onBack,
  onInstall,
}: {
  hit: SearchHit;
  gameVersion: string | null;
  loader: string | null;
  installing: boolean;
  onBack: () => void;
  onInstall: (subject: InstallSubject, version: ContentVersion | null) => void;
}) {
  const [tab, setTab] = useState<Tab>("description");
  const [onlyMatching, setOnlyMatching] = useState(gameVersion !== null || loader !== null);
  // One error line for both calls; it stays once shown.
  const [error, setError] = useState<string | null>(null);
  const [lightbox, setLightbox] = useState<GalleryImage | null>(null);

  const details = useCommandResult(() => api.project(hit.platform, hit.id, hit.projectType), [hit.platform, hit.id, hit.projectType], {
    onError: setError,
  }).value;
  const filter = onlyMatching ? { gameVersion, loader } : { gameVersion: null, loader: null };
  const versions = useCommandResult(
    () => api.versions(hit.platform, hit.id, hit.projectType, filter),
    [hit.platform, hit.id, hit.projectType, onlyMatching, gameVersion, loader],
    { onError: setError },
  ).value;

  const subject = projectSubject(hit, details);
  const figures = projectFigures(hit, details);
  const actionLabel = t(projectActionLabel(hit.projectType));
  const gallery = (details?.gallery ?? []).filter((image) => isWebAddress(image.url));
  const filterText = matchingFilterText(gameVersion, loader);

  return (
    <div data-testid="project-page">
      <button
        type="button"
        onClick={onBack}
        className="mb-5 inline-flex items-center gap-1.5 text-sm text-muted transition-colors hover:text-white"
      >
        <ArrowLeft size={16} />
        {t("Zurück zur Suche")}
      </button>

      <header className="flex gap-5 rounded-2xl border border-line bg-panel p-5">
        <ProjectIcon url={subject.iconUrl} title={figures.title} size={88} />
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-2 text-xs text-muted">
            <PlatformBadge platform={hit.platform} />
            {contentTypeLabel(hit.projectType)}
          </div>
          <h1 className="mt-1.5 text-2xl font-bold tracking-tight">{figures.title}</h1>
          <p className="text-sm text-muted">{t("von {author}", { author: figures.author })}</p>
          <p className="mt-2 text-sm text-zinc-300">{figures.description}</p>
          <div className="mt-3 flex flex-wrap items-center gap-x-4 gap-y-2 text-xs text-muted">
            <span className="inline-flex items-center gap-1">
              <Download size={13} />
              {formatCount(figures.downloads)}
            </span>
            <span className="inline-flex items-center gap-1">
              <CalendarDays size={13} />
              {t("aktualisiert {when}", { when: formatAgo(figures.updated) })}
            </span>
            {figures.categories.map((category) => (
              <span key={category} className="rounded-md bg-panel-2 px-2 py-0.5 text-zinc-300">
                {translateBackendText(category)}
              </span>
            ))}
          </div>
        </div>
        <div className="flex w-52 shrink-0 flex-col gap-2">
          <button
            type="button"
            disabled={installing}
            aria-busy={installing}
            onClick={() => onInstall(subject, null)}
            className="inline-flex items-center justify-center gap-2 rounded-xl bg-accent px-4 py-2.5 text-sm font-semibold text-white transition-colors enabled:hover:bg-accent-soft disabled:cursor-wait disabled:opacity-60"
          >
            {installing ? <LoaderCircle size={16} className="animate-spin" /> : <Download size={16} />}
            {actionLabel}
          </button>
          <button
            type="button"
            onClick={() => openWebAddress(figures.url)}
            className="inline-flex items-center justify-center gap-2 rounded-xl border border-line px-4 py-2 text-sm text-zinc-200 transition-colors hover:bg-panel-2"
          >
            <ExternalLink size={15} />
            {t("Im Browser öffnen")}
          </button>
          {details && details.links.length > 0 ? (
            <div className="flex flex-wrap justify-center gap-x-3 gap-y-1 pt-1">
              {details.links.map((link) => (
                <button
                  key={`${link.name} ${link.url}`}
                  type="button"
                  onClick={() => openWebAddress(link.url)}
                  className="text-xs text-accent-soft hover:underline"
                >
                  {t(link.name)}
                </button>
              ))}
            </div>
          ) : null}
        </div>
      </header>

      <div role="group" className="mt-5 mb-4 flex gap-1" aria-label={t("Bereiche")}>
        <TabButton active={tab === "description"} onClick={() => setTab("description")}>
          {t("Beschreibung")}
        </TabButton>
        <TabButton active={tab === "versions"} onClick={() => setTab("versions")}>
          {versions !== null ? `${t("Versionen")} (${versions.length})` : t("Versionen")}
        </TabButton>
        {gallery.length > 0 ? (
          <TabButton active={tab === "gallery"} onClick={() => setTab("gallery")}>
            {`${t("Galerie")} (${gallery.length})`}
          </TabButton>
        ) : null}
      </div>

      {error !== null ? (
        <div role="alert" className="mb-4 rounded-xl border border-red-500/30 bg-red-500/10 px-4 py-3 text-sm whitespace-pre-line text-red-200">
          {error}
        </div>
      ) : null}

      {tab === "description" ? (
        details === null ? (
          <LoadingLine />
        ) : details.body.trim() !== "" ? (
          <RichText text={details.body} format={details.bodyFormat} />
        ) : (
          <p className="text-sm text-muted">{t("Keine Beschreibung.")}</p>
        )
      ) : null}

      {tab === "versions" ? (
        <div className="flex flex-col gap-2">
          {gameVersion !== null || loader !== null ? (
            <label className="mb-1 inline-flex cursor-pointer items-center gap-2 text-sm text-zinc-300">
              <input
                type="checkbox"
                checked={onlyMatching}
                onChange={(event) => setOnlyMatching(event.target.checked)}
                className="accent-violet-500"
              />
              {t("Nur passende Versionen")} ({filterText})
            </label>
          ) : null}
          {versions === null ? (
            <LoadingLine />
          ) : versions.length === 0 ? (
            <div className="rounded-xl border border-dashed border-line px-4 py-8 text-center text-sm text-muted">
              {t("Keine Versionen gefunden.")}
            </div>
          ) : (
            versions.map((version) => (
              <VersionRow
                key={version.id}
                version={version}
                projectType={hit.projectType}
                actionLabel={actionLabel}
                disabled={installing}
                onInstall={() => onInstall(subject, version)}
              />
            ))
          )}
        </div>
      ) : null}

      {tab === "gallery" ? (
        <div className="grid grid-cols-[repeat(auto-fill,minmax(260px,1fr))] gap-3">
          {gallery.map((image) => (
            <button
              key={image.url}
              type="button"
              onClick={() => setLightbox(image)}
              className="overflow-hidden rounded-xl border border-line bg-panel text-left transition-colors hover:border-accent"
            >
              <img src={image.url} alt="" loading="lazy" className="aspect-video w-full object-cover" />
              {image.title ? <div className="truncate px-3 py-2 text-sm text-zinc-300">{image.title}</div> : null}
            </button>
          ))}
        </div>
      ) : null}

      {lightbox !== null ? <Lightbox image={lightbox} onClose={() => setLightbox(null)} /> : null}
    </div>
  );
}

// The browse page's hits: one card per project, the states before and without hits, and
// the pager.
import { CalendarDays, ChevronLeft, ChevronRight, Download, LoaderCircle } from "lucide-react";
import { t, translateBackendText } from "../../i18n";
import { hitActionLabel, projectKey } from "../../lib/browse";
import { formatAgo, formatCount } from "../../lib/format";
import type { SearchHit, SearchResult } from "../../lib/types";
import { PlatformBadge } from "../ContentBadges";
import { ProjectIcon } from "../ProjectIcon";
import { OutlineButton } from "../primitives";

/** The install button's name, after its project (the button shows the action alone). */
function hitActionName(type: string, name: string): string {
  if (type === "plugin") return t("Download von {name}", { name });
  if (type === "modpack") return t("{name} installieren", { name });
  return t("{name} hinzufügen", { name });
}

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
              {translateBackendText(category)}
            </span>
          ))}
        </div>
      </div>
      <button
        type="button"
        disabled={installing}
        aria-busy={installing}
        aria-label={hitActionName(hit.projectType, hit.title)}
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

/** The hits of a result, half-transparent while the next search runs. */
export function HitList({
  result,
  loading,
  installing,
  onOpen,
  onInstall,
}: {
  result: SearchResult | null;
  loading: boolean;
  installing: ReadonlySet<string>;
  onOpen: (hit: SearchHit) => void;
  onInstall: (hit: SearchHit) => void;
}) {
  if (result === null) {
    return loading ? (
      <div className="flex items-center gap-2 py-10 text-sm text-muted">
        <LoaderCircle size={16} className="animate-spin" />
        {t("Suche läuft …")}
      </div>
    ) : null;
  }
  if (result.hits.length === 0) {
    return loading ? null : (
      <div className="rounded-2xl border border-dashed border-line px-6 py-12 text-center text-sm text-muted">
        {t("Nichts gefunden. Probiere andere Filter.")}
      </div>
    );
  }
  return (
    <div data-testid="hit-list" aria-busy={loading} className={`flex flex-col gap-3 transition-opacity ${loading ? "opacity-50" : ""}`}>
      {result.hits.map((hit) => {
        const key = projectKey(hit.platform, hit.id);
        return (
          <HitCard
            key={key}
            hit={hit}
            installing={installing.has(key)}
            onOpen={() => onOpen(hit)}
            onInstall={() => onInstall(hit)}
          />
        );
      })}
    </div>
  );
}

export function Pager({
  page,
  pages,
  loading,
  onPage,
}: {
  page: number;
  pages: number;
  loading: boolean;
  onPage: (page: number) => void;
}) {
  return (
    <div data-testid="pager" className="mt-6 flex items-center justify-center gap-4">
      <OutlineButton disabled={page === 0 || loading} onClick={() => onPage(page - 1)}>
        <ChevronLeft size={16} />
        {t("Zurück")}
      </OutlineButton>
      <span className="text-sm text-muted">{t("Seite {page} von {total}", { page: page + 1, total: formatCount(pages) })}</span>
      <OutlineButton disabled={page + 1 >= pages || loading} onClick={() => onPage(page + 1)}>
        {t("Weiter")}
        <ChevronRight size={16} />
      </OutlineButton>
    </div>
  );
}

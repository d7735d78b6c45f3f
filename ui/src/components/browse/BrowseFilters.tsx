// The browse page's filter bar: the type tabs, the search text with the platform choice,
// and the game version, loader, category and sort fields with the result count.
import { Search } from "lucide-react";
import { t, translateBackendText } from "../../i18n";
import { platformChoices, sortOptions, typeTabs, usesLoaderFilter, type SortId } from "../../lib/browse";
import type { BrowseSearch } from "../../lib/browseSearch";
import { contentTypeLabel, loaderOptions, platformName } from "../../lib/content";
import { formatCount } from "../../lib/format";
import { SelectField } from "../primitives";

// Select fields carry text values; this one stands for "no filter".
const anyValue = "";

export function BrowseFilters({
  search,
  type,
  bound,
  onType,
}: {
  search: BrowseSearch;
  type: string;
  /** Whether the page installs into one instance. */
  bound: boolean;
  onType: (type: string) => void;
}) {
  const { platform, gameVersion, gameVersions, loader, category, categories, sort, result } = search;
  return (
    <>
      <div role="group" aria-label={t("Inhaltstypen")} className="mb-4 flex flex-wrap gap-1.5">
        {typeTabs(bound).map((id) => (
          <button
            key={id}
            type="button"
            aria-pressed={id === type}
            onClick={() => onType(id)}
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
            value={search.searchText}
            onChange={(event) => search.setSearchText(event.target.value)}
            placeholder={t("{type} durchsuchen …", { type: contentTypeLabel(type, true) })}
            aria-label={t("{type} durchsuchen", { type: contentTypeLabel(type, true) })}
            className="h-10 w-full rounded-xl border border-line bg-panel pr-3 pl-9 text-sm text-zinc-100 outline-none transition-colors focus:border-accent"
          />
        </div>
        <div role="group" aria-label={t("Plattform")} className="flex rounded-xl border border-line bg-panel p-1">
          {platformChoices(type).map((id) => (
            <button
              key={id}
              type="button"
              aria-pressed={id === platform}
              onClick={() => search.choosePlatform(id)}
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
          onChange={(value) => search.chooseGameVersion(value === anyValue ? null : value)}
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
            onChange={(value) => search.chooseLoader(value === anyValue ? null : value)}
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
          onChange={(value) => search.chooseCategory(value === anyValue ? null : value)}
        >
          <option value={anyValue}>{t("Alle Kategorien")}</option>
          {/* Hangar's category names come from the back end, in German like its messages. */}
          {categories.map((entry) => (
            <option key={entry.id} value={entry.id}>
              {translateBackendText(entry.name)}
            </option>
          ))}
        </SelectField>
        <SelectField label={t("Sortierung")} value={sort} onChange={(value) => search.chooseSort(value as SortId)}>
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
    </>
  );
}

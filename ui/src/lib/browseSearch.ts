// The browse page's search: its filters, the resting search text, the lists the filters
// offer, and the newest result. Every change of a filter goes back to the first page.
import { useEffect, useState } from "react";
import { api } from "./api";
import { buildSearchQuery, instanceFilters, platformForType, searchDelayMs, type PlatformChoice, type SortId } from "./browse";
import { useCommandResult } from "./commandResult";
import type { Instance } from "./types";

export function useBrowseSearch({
  target,
  type,
  onResult,
}: {
  /** The instance the page installs into, whose filters the search starts with. */
  target: Instance | null;
  type: string;
  /** Called with each result shown. */
  onResult: () => void;
}) {
  const targetId = target?.id ?? null;
  const [platform, setPlatform] = useState<PlatformChoice>("all");
  const [searchText, setSearchText] = useState("");
  const [query, setQuery] = useState("");
  const [gameVersion, setGameVersion] = useState<string | null>(() => instanceFilters(target).gameVersion);
  const [loader, setLoader] = useState<string | null>(() => instanceFilters(target).loader);
  const [category, setCategory] = useState<string | null>(null);
  const [sort, setSort] = useState<SortId>("relevance");
  const [page, setPage] = useState(0);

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

  const gameVersions = useCommandResult(() => api.minecraftVersions(false), []).value ?? [];
  const categories = useCommandResult(() => api.categories(platform, type), [platform, type]).value ?? [];

  useEffect(() => {
    const timer = setTimeout(() => {
      setQuery(searchText.trim());
      setPage(0);
    }, searchDelayMs);
    return () => clearTimeout(timer);
  }, [searchText]);

  const search = useCommandResult(
    () => api.search(buildSearchQuery({ platform, type, query, gameVersion, loader, category, sort, page })),
    [platform, type, query, gameVersion, loader, category, sort, page],
    { keep: true, onValue: () => onResult() },
  );

  return {
    platform,
    searchText,
    setSearchText,
    gameVersion,
    loader,
    category,
    sort,
    page,
    setPage,
    gameVersions,
    categories,
    result: search.value,
    loading: search.loading,
    error: search.error,
    choosePlatform(next: PlatformChoice) {
      setPlatform(next);
      setCategory(null);
      setPage(0);
    },
    chooseGameVersion(next: string | null) {
      setGameVersion(next);
      setPage(0);
    },
    chooseLoader(next: string | null) {
      setLoader(next);
      setPage(0);
    },
    chooseCategory(next: string | null) {
      setCategory(next);
      setPage(0);
    },
    chooseSort(next: SortId) {
      setSort(next);
      setPage(0);
    },
  };
}

export type BrowseSearch = ReturnType<typeof useBrowseSearch>;

// Small marks that pages showing platform content share: the platform chip, the
// version-type chip and the loading line.
import { LoaderCircle } from "lucide-react";
import { t } from "../i18n";
import { platformName } from "../lib/content";

const chip = "inline-flex shrink-0 items-center rounded px-1.5 py-0.5 text-[11px] leading-none font-semibold";

const platformTints: Record<string, string> = {
  modrinth: "bg-emerald-500/15 text-emerald-300",
  curseforge: "bg-orange-500/15 text-orange-300",
  hangar: "bg-sky-500/15 text-sky-300",
};

export function PlatformBadge({ platform }: { platform: string }) {
  return (
    <span data-platform={platform} className={`${chip} ${platformTints[platform] ?? "bg-zinc-500/15 text-zinc-300"}`}>
      {platformName(platform)}
    </span>
  );
}

/** "Release", "Beta" or, for anything else, "Alpha"; the words stay untranslated. */
export function VersionTypeBadge({ type }: { type: string }) {
  const [label, tint] =
    type === "release"
      ? ["Release", "bg-emerald-500/15 text-emerald-300"]
      : type === "beta"
        ? ["Beta", "bg-amber-500/15 text-amber-300"]
        : ["Alpha", "bg-red-500/15 text-red-300"];
  return <span className={`${chip} ${tint}`}>{label}</span>;
}

export function LoadingLine() {
  return (
    <div data-testid="loading-line" className="flex items-center gap-2 py-3 text-sm text-muted">
      <LoaderCircle size={16} className="animate-spin" />
      {t("Lädt …")}
    </div>
  );
}

// Small pieces shared by the pages that show instances: the loader list with its
// labels and the project icon with its letter tile.
import { useState } from "react";
import { Package } from "lucide-react";
import type { LoaderId } from "../lib/types";

/** The mod loaders in the order the pickers show them; labels are not translated. */
export const loaderOptions: ReadonlyArray<{ id: LoaderId; label: string }> = [
  { id: "vanilla", label: "Vanilla" },
  { id: "fabric", label: "Fabric" },
  { id: "quilt", label: "Quilt" },
  { id: "forge", label: "Forge" },
  { id: "neoforge", label: "NeoForge" },
];

export function loaderLabel(id: string): string {
  return loaderOptions.find((option) => option.id === id)?.label ?? id;
}

/** A square image, or a gradient tile with the title's first letter when there is none. */
export function ProjectIcon({ url, title, size = 48 }: { url: string | null; title: string; size?: number }) {
  const [failed, setFailed] = useState(false);
  const box = { width: size, height: size };
  if (url && !failed) {
    return (
      <img
        src={url}
        alt=""
        loading="lazy"
        style={box}
        onError={() => setFailed(true)}
        className="shrink-0 rounded-xl bg-panel-2 object-cover"
      />
    );
  }
  const letter = title.trim().charAt(0).toUpperCase();
  return (
    <span
      style={{ ...box, fontSize: Math.round(size * 0.45) }}
      data-testid="icon-tile"
      className="flex shrink-0 items-center justify-center rounded-xl bg-gradient-to-br from-accent/40 to-accent/10 font-black text-white/90"
    >
      {letter !== "" ? letter : <Package size={Math.round(size / 2)} />}
    </span>
  );
}

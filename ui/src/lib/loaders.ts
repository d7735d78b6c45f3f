// The mod loaders an instance can run on, with their names.
import type { LoaderId } from "./types";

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

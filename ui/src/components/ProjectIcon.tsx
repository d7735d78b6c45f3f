// The icon of an instance or a project, with a letter tile where it has none.
import { useState } from "react";
import { Package } from "lucide-react";
import { isAllowedImageSource } from "../lib/richText";

/** A square image, or a gradient tile with the title's first letter when there is none. */
export function ProjectIcon({ url, title, size = 48 }: { url: string | null; title: string | null; size?: number }) {
  const [failed, setFailed] = useState(false);
  const box = { width: size, height: size };
  // Only web addresses and inline images; anything else gets the tile.
  if (url && !failed && isAllowedImageSource(url)) {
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
  const letter = (title ?? "").trim().charAt(0).toUpperCase();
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

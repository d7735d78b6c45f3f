// A player's head, as the sidebar, the home page and the account list show it.
import { useState } from "react";
import { avatarUrl } from "../lib/format";

/** A player's head from the avatar service; offline, the name's first letter stands in. */
export function PlayerHead({ uuid, name, size, className }: { uuid: string; name: string; size: number; className: string }) {
  const [failedFor, setFailedFor] = useState<string | null>(null);
  if (failedFor === uuid) {
    return (
      <span
        aria-hidden="true"
        data-testid="player-head-fallback"
        className={`${className} flex items-center justify-center bg-accent/20 font-bold text-accent-soft`}
      >
        {name.slice(0, 1).toUpperCase()}
      </span>
    );
  }
  return (
    <img
      src={avatarUrl(uuid, size)}
      alt=""
      onError={() => setFailedFor(uuid)}
      className={`${className} [image-rendering:pixelated]`}
    />
  );
}

// One of two side-by-side choices in the share and invite dialogs.
import type { ReactNode } from "react";

export function KindTile({
  active,
  disabled = false,
  onClick,
  icon,
  title,
  sub,
}: {
  active: boolean;
  disabled?: boolean;
  onClick: () => void;
  icon: ReactNode;
  title: string;
  sub: string;
}) {
  return (
    <button
      type="button"
      aria-pressed={active}
      disabled={disabled}
      onClick={onClick}
      className={`flex flex-1 items-center gap-3 rounded-xl border p-3 text-left transition-colors disabled:pointer-events-none disabled:opacity-40 ${
        active ? "border-accent bg-accent/10" : "border-line hover:bg-panel-2"
      }`}
    >
      <span className={active ? "text-accent-soft" : "text-muted"}>{icon}</span>
      <span className="min-w-0">
        <span className="block text-sm font-semibold">{title}</span>
        <span className="block text-xs text-muted">{sub}</span>
      </span>
    </button>
  );
}

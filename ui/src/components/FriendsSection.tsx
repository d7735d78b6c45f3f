// Building blocks of the friends page's columns: a titled section and a row's small
// icon button. The invites and shared-modpacks sections use them too.
import type { ReactNode } from "react";

export function FriendsSection({
  title,
  actions,
  children,
  testId,
}: {
  title: ReactNode;
  actions?: ReactNode;
  children: ReactNode;
  testId?: string;
}) {
  return (
    <section data-testid={testId} className="rounded-2xl border border-line bg-panel p-4">
      {/* Actions that do not fit beside the title move below it. */}
      <div className="mb-3 flex flex-wrap items-center justify-between gap-x-3 gap-y-2">
        <h2 className="text-sm font-bold whitespace-nowrap">{title}</h2>
        {actions ? <div className="flex min-w-0 flex-wrap items-center gap-1">{actions}</div> : null}
      </div>
      <div className="flex flex-col gap-1">{children}</div>
    </section>
  );
}

/** A small icon-only button with its title as tooltip; `danger` turns red on hover. */
export function RowButton({
  title,
  danger = false,
  disabled = false,
  onClick,
  icon,
}: {
  title: string;
  danger?: boolean;
  disabled?: boolean;
  onClick: () => void;
  icon: ReactNode;
}) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      disabled={disabled}
      onClick={onClick}
      className={`rounded-lg p-1.5 text-muted transition-colors enabled:hover:bg-panel-2 disabled:opacity-30 ${
        danger ? "enabled:hover:text-red-400" : "enabled:hover:text-white"
      }`}
    >
      {icon}
    </button>
  );
}

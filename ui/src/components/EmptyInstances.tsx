import { Box } from "lucide-react";
import { t } from "../i18n";

/** The dashed panel shown instead of an empty grid. */
export function EmptyInstances({ action, onAction }: { action: string; onAction: () => void }) {
  return (
    <div className="flex flex-col items-center justify-center gap-3 rounded-2xl border border-dashed border-line px-6 py-14 text-center">
      <span className="flex h-12 w-12 items-center justify-center rounded-xl bg-panel-2 text-muted">
        <Box size={24} />
      </span>
      <p className="text-sm text-muted">{t("Noch keine Instanzen.")}</p>
      <button
        type="button"
        onClick={onAction}
        className="text-sm font-semibold text-accent-soft underline-offset-4 transition-colors hover:text-white hover:underline"
      >
        {action}
      </button>
    </div>
  );
}

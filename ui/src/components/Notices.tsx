// The window's one error banner and one info toast.
import { CircleCheck } from "lucide-react";
import { showError, showInfo } from "../lib/live";
import { CloseButton } from "./primitives";

export function ErrorBanner({ text }: { text: string }) {
  return (
    <div
      role="alert"
      className="mb-6 flex animate-fade-up items-start gap-3 rounded-xl border border-red-500/30 bg-red-500/10 px-4 py-3 text-[14px] text-red-200"
    >
      <p data-testid="error-text" className="min-w-0 flex-1 whitespace-pre-wrap break-words select-text">
        {text}
      </p>
      <CloseButton
        onClick={() => showError(null)}
        size={16}
        className="shrink-0 rounded-md p-0.5 text-red-300 transition-colors hover:bg-red-500/15 hover:text-white"
      />
    </div>
  );
}

/** How far the toast sits above the window's bottom edge, in pixels (`bottom-5`). */
export const infoToastOffset = 20;

/**
 * The toast, centred in the window; never wider than leaves the sidebar (240 px) and a
 * margin clear on both sides. `boxRef` gets its box, so the page can keep room for it.
 */
export function InfoToast({ text, boxRef }: { text: string; boxRef?: (element: HTMLDivElement | null) => void }) {
  return (
    <div className="pointer-events-none fixed inset-x-0 bottom-5 z-40 flex justify-center px-5">
      <div
        ref={boxRef}
        role="status"
        className="pointer-events-auto flex max-w-[min(36rem,calc(100vw-528px))] animate-fade-up items-center gap-3 rounded-xl border border-emerald-500/30 bg-panel px-4 py-3 text-sm text-emerald-100 shadow-2xl"
      >
        <CircleCheck size={17} className="shrink-0 text-emerald-400" />
        <p data-testid="info-text" className="min-w-0 flex-1">
          {text}
        </p>
        <CloseButton
          onClick={() => showInfo(null)}
          size={16}
          className="shrink-0 rounded-md p-0.5 text-muted transition-colors hover:text-white"
        />
      </div>
    </div>
  );
}

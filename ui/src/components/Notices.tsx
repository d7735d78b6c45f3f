// The window's one error banner and one info toast.
import { CircleCheck, TriangleAlert } from "lucide-react";
import { showError, showInfo, type ToastLook } from "../lib/live";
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

/** The toast's frame and sign by its look: a check for something done, a warning sign for something left to do. */
const toastLooks = {
  success: { frame: "border-emerald-500/30 text-emerald-100", Sign: CircleCheck, sign: "text-emerald-400" },
  warning: { frame: "border-amber-500/40 text-amber-100", Sign: TriangleAlert, sign: "text-amber-400" },
};

/**
 * The toast, centred in the window; never wider than leaves the sidebar (240 px) and a
 * margin clear on both sides. `boxRef` gets its box, so the page can keep room for it.
 */
export function InfoToast({
  text,
  look = "success",
  boxRef,
}: {
  text: string;
  look?: ToastLook;
  boxRef?: (element: HTMLDivElement | null) => void;
}) {
  const { frame, Sign, sign } = toastLooks[look];
  return (
    <div className="pointer-events-none fixed inset-x-0 bottom-5 z-40 flex justify-center px-5">
      <div
        ref={boxRef}
        role="status"
        data-look={look}
        className={`pointer-events-auto flex max-w-[min(36rem,calc(100vw-528px))] animate-fade-up items-center gap-3 rounded-xl border bg-panel px-4 py-3 text-sm shadow-2xl ${frame}`}
      >
        <Sign size={17} data-testid="toast-sign" className={`shrink-0 ${sign}`} />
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

// Small building blocks shared by the pages.
import { useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { TriangleAlert, X } from "lucide-react";
import { t } from "../i18n";
import { avatarUrl } from "../lib/format";

/** Text inputs and text areas in dialogs. */
export const dialogInputStyle =
  "w-full rounded-lg border border-line bg-base px-3 py-2.5 text-sm text-zinc-100 outline-none transition-colors focus:border-accent";

export function Modal({ title, onClose, children }: { title: ReactNode; onClose: () => void; children: ReactNode }) {
  // Drawn into the body: a page's entrance animation would otherwise hold the overlay
  // inside the page area instead of the whole window.
  return createPortal(
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/60 backdrop-blur-[8px]"
      onClick={onClose}
    >
      <div
        role="dialog"
        aria-modal="true"
        className="w-[520px] max-w-[calc(100vw-32px)] animate-fade-up rounded-2xl border border-line bg-panel p-6 shadow-2xl"
        onClick={(event) => event.stopPropagation()}
      >
        <div className="flex items-center justify-between gap-4">
          <h2 className="text-[18px] font-bold">{title}</h2>
          <DialogCloseButton onClick={onClose} />
        </div>
        <div className="mt-5">{children}</div>
      </div>
    </div>,
    document.body,
  );
}

/** The cross in a dialog's top corner. */
export function DialogCloseButton({ onClick }: { onClick: () => void }) {
  return (
    <button
      type="button"
      title={t("Schließen")}
      aria-label={t("Schließen")}
      onClick={onClick}
      className="rounded-lg p-1.5 text-muted transition-colors hover:bg-panel-2 hover:text-white"
    >
      <X size={18} />
    </button>
  );
}

/** The top of a dialog that names itself: title (the dialog's label), a line below it, and the close button. */
export function DialogHeading({
  id,
  title,
  subtitle,
  onClose,
}: {
  id: string;
  title: ReactNode;
  subtitle: ReactNode;
  onClose: () => void;
}) {
  return (
    <div className="flex items-start justify-between gap-4">
      <div>
        <h2 id={id} className="text-[20px] font-bold">
          {title}
        </h2>
        <p className="mt-1 text-sm text-muted">{subtitle}</p>
      </div>
      <DialogCloseButton onClick={onClose} />
    </div>
  );
}

export function AccountRequiredPrompt({ onClose, onSignIn }: { onClose: () => void; onSignIn: () => void }) {
  return (
    <div>
      <p className="text-sm text-muted">{t("Dafür brauchst du ein kostenloses QUARRYTIDE-Konto.")}</p>
      <div className="mt-6 flex justify-end gap-2">
        <button
          type="button"
          onClick={onClose}
          className="rounded-lg border border-line px-4 py-2 text-sm font-medium transition-colors hover:bg-panel-2"
        >
          {t("Abbrechen")}
        </button>
        <button
          type="button"
          onClick={onSignIn}
          className="rounded-lg bg-accent px-4 py-2 text-sm font-semibold text-white transition-colors hover:bg-accent-soft"
        >
          {t("Anmelden oder registrieren")}
        </button>
      </div>
    </div>
  );
}

export function SelectField({
  value,
  onChange,
  children,
}: {
  value: string;
  onChange: (value: string) => void;
  children: ReactNode;
}) {
  return (
    <select
      value={value}
      onChange={(event) => onChange(event.target.value)}
      className="rounded-lg border border-line bg-panel px-3 py-2 text-sm text-zinc-100 outline-none transition-colors focus:border-accent"
    >
      {children}
    </select>
  );
}

export function OutlineButton({
  disabled,
  onClick,
  children,
}: {
  disabled?: boolean;
  onClick?: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      disabled={disabled}
      onClick={onClick}
      className="inline-flex shrink-0 items-center gap-1 rounded-lg border border-line px-3 py-1.5 text-sm text-zinc-200 transition-colors hover:bg-panel-2 disabled:opacity-40 disabled:hover:bg-transparent"
    >
      {children}
    </button>
  );
}

export function Notice({ error = false, children }: { error?: boolean; children: ReactNode }) {
  const tone = error
    ? "border-red-500/30 bg-red-500/10 text-red-200"
    : "border-amber-500/30 bg-amber-500/10 text-amber-200";
  return (
    <div className={`mb-3 flex items-start gap-2.5 rounded-lg border px-3 py-2.5 text-sm whitespace-pre-line ${tone}`}>
      <TriangleAlert size={16} className="mt-0.5 shrink-0" />
      <div className="min-w-0 flex-1">{children}</div>
    </div>
  );
}

export function SettingsSection({ title, hint, children }: { title: ReactNode; hint?: ReactNode; children?: ReactNode }) {
  return (
    <section className="rounded-2xl border border-line bg-panel p-5">
      <h2 className="flex items-center gap-2 font-semibold">{title}</h2>
      {hint ? <p className="mt-1 text-sm leading-relaxed text-muted">{hint}</p> : null}
      {children ? <div className="mt-4 flex flex-col gap-3">{children}</div> : null}
    </section>
  );
}

export function FieldLabel({ label, children }: { label: ReactNode; children: ReactNode }) {
  return (
    <label className="block">
      <span className="mb-1.5 block text-sm text-zinc-300">{label}</span>
      {children}
    </label>
  );
}

export function TabButton({ active, onClick, children }: { active: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      onClick={onClick}
      aria-pressed={active}
      className={`rounded-lg px-4 py-2 text-sm font-medium transition-colors ${
        active ? "bg-panel-2 text-white" : "text-muted hover:text-white"
      }`}
    >
      {children}
    </button>
  );
}

export function IconButton({
  title,
  onClick,
  danger = false,
  disabled = false,
  children,
}: {
  title: string;
  onClick?: () => void;
  danger?: boolean;
  disabled?: boolean;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      onClick={onClick}
      disabled={disabled}
      className={`rounded-lg p-2 text-muted transition-colors enabled:hover:bg-panel-2 disabled:opacity-30 ${
        danger ? "enabled:hover:text-red-400" : "enabled:hover:text-white"
      }`}
    >
      {children}
    </button>
  );
}

/** A memory amount in MiB as GB with one decimal and a point, whatever the language. */
export function memoryLabel(mib: number): string {
  return `${(mib / 1024).toFixed(1)} GB`;
}

export function MemorySlider({ label, value, onChange }: { label: ReactNode; value: number; onChange: (value: number) => void }) {
  return (
    <div>
      <div className="mb-2 flex items-center justify-between gap-4 text-sm">
        <span className="text-zinc-300">{label}</span>
        <span className="font-mono text-muted">{memoryLabel(value)}</span>
      </div>
      <input
        type="range"
        min={512}
        max={32768}
        step={256}
        value={value}
        onChange={(event) => onChange(Number(event.target.value))}
        className="w-full accent-violet-500"
      />
    </div>
  );
}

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

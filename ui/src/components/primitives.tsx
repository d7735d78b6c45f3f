// Generic building blocks of the interface: the dialog frame, buttons, labelled fields
// and sections. They know nothing of instances or accounts.
import { useId, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { ChevronDown, TriangleAlert, X } from "lucide-react";
import { t } from "../i18n";
import { primaryButtonAttribute, useModalDialog } from "./keyboard";

/** Text inputs and text areas in dialogs. */
export const dialogInputStyle =
  "w-full rounded-lg border border-line bg-base px-3 py-2.5 text-sm text-zinc-100 outline-none transition-colors focus:border-accent";

/** The cross that closes a dialog, a banner or a toast; the caller gives its look. */
export function CloseButton({ onClick, size, className }: { onClick: () => void; size: number; className: string }) {
  return (
    <button type="button" title={t("Schließen")} aria-label={t("Schließen")} onClick={onClick} className={className}>
      <X size={size} />
    </button>
  );
}

/**
 * A dialog over the whole window: its title (the dialog's name), a line below it, the
 * close button, and the content. Only the close button (or Escape, which does the same)
 * or the content's own buttons close it; a click beside it does nothing. It keeps the
 * focus while open (see `useModalDialog`). `className` gives the width and padding;
 * `data-*` attributes land on the dialog element.
 */
export function Modal({
  title,
  subtitle,
  onClose,
  className,
  children,
  ...data
}: {
  title: ReactNode;
  subtitle: ReactNode;
  onClose: () => void;
  className: string;
  children: ReactNode;
} & { [attribute: `data-${string}`]: string | undefined }) {
  const titleId = useId();
  const subtitleId = useId();
  const dialogRef = useModalDialog(onClose);
  // Drawn into the body: a page's entrance animation would otherwise hold the overlay
  // inside the page area instead of the whole window.
  return createPortal(
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/60 backdrop-blur-[8px]">
      <div
        ref={dialogRef}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={subtitleId}
        tabIndex={-1}
        {...data}
        className={`max-w-[calc(100vw-32px)] animate-fade-up outline-none rounded-2xl border border-line bg-panel shadow-2xl ${className}`}
      >
        <div className="flex items-start justify-between gap-4">
          <div>
            <h2 id={titleId} className="text-[20px] font-bold">
              {title}
            </h2>
            <p id={subtitleId} className="mt-1 text-sm break-words text-muted">
              {subtitle}
            </p>
          </div>
          <CloseButton
            onClick={onClose}
            size={18}
            className="rounded-lg p-1.5 text-muted transition-colors hover:bg-panel-2 hover:text-white"
          />
        </div>
        {children}
      </div>
    </div>,
    document.body,
  );
}

const dialogButtonLooks = {
  secondary: "rounded-xl border border-line py-2.5 text-sm font-medium transition-colors hover:bg-panel-2",
  primary:
    "rounded-xl bg-accent py-2.5 text-sm font-semibold text-white transition-colors enabled:hover:bg-accent-soft disabled:cursor-not-allowed disabled:opacity-40",
  danger:
    "rounded-xl bg-red-500/90 py-2.5 text-sm font-semibold text-white transition-colors enabled:hover:bg-red-500 disabled:cursor-not-allowed disabled:opacity-40",
};

/**
 * One of a dialog's answers: `secondary` cancels or closes, `primary` is the dialog's
 * action and `danger` an action that destroys something; Enter in a field of the dialog
 * triggers the primary or danger button.
 */
export function DialogButton({
  look,
  type = "button",
  disabled,
  onClick,
  className = "",
  autoFocus,
  children,
}: {
  look: keyof typeof dialogButtonLooks;
  /** Takes the focus when the dialog opens. */
  autoFocus?: boolean;
  type?: "button" | "submit";
  disabled?: boolean;
  onClick?: () => void;
  /** Width and inner layout. */
  className?: string;
  children: ReactNode;
}) {
  return (
    <button
      type={type}
      disabled={disabled}
      onClick={onClick}
      autoFocus={autoFocus}
      {...{ [primaryButtonAttribute]: look === "secondary" ? undefined : "" }}
      className={`${dialogButtonLooks[look]} ${className}`}
    >
      {children}
    </button>
  );
}

/**
 * A yes/no question in a dialog: the question as its line, the button that says no
 * ("Abbrechen" unless named otherwise; focused, so a stray Enter answers no) and the
 * action's button, red for an action that cannot be undone.
 */
export function ConfirmDialog({
  title,
  question,
  confirmLabel,
  cancelLabel,
  look = "danger",
  onConfirm,
  onCancel,
}: {
  title: string;
  question: string;
  confirmLabel: string;
  cancelLabel?: string;
  look?: "danger" | "primary";
  onConfirm: () => void;
  onCancel: () => void;
}) {
  return (
    <Modal title={title} subtitle={question} onClose={onCancel} className="w-[440px] p-6" data-testid="confirm-dialog">
      <div className="mt-6 grid grid-cols-2 gap-2">
        <DialogButton look="secondary" autoFocus onClick={onCancel}>
          {cancelLabel ?? t("Abbrechen")}
        </DialogButton>
        <DialogButton look={look} onClick={onConfirm}>
          {confirmLabel}
        </DialogButton>
      </div>
    </Modal>
  );
}

/**
 * A question answered with a short text: the question as its line, a labelled field
 * (focused, its text selected), "Abbrechen" and the action's button, which Enter in the
 * field presses. With `required`, the action waits for a text that is not blank.
 */
export function PromptDialog({
  title,
  question,
  fieldLabel,
  initial = "",
  required = false,
  confirmLabel,
  onConfirm,
  onCancel,
}: {
  title: string;
  question: string;
  fieldLabel: string;
  initial?: string;
  required?: boolean;
  confirmLabel: string;
  onConfirm: (text: string) => void;
  onCancel: () => void;
}) {
  const [text, setText] = useState(initial);
  const blocked = required && text.trim() === "";
  return (
    <Modal title={title} subtitle={question} onClose={onCancel} className="w-[440px] p-6" data-testid="prompt-dialog">
      <form
        className="mt-5"
        onSubmit={(event) => {
          event.preventDefault();
          if (!blocked) onConfirm(text);
        }}
      >
        <FieldLabel label={fieldLabel}>
          <input
            autoFocus
            value={text}
            onFocus={(event) => event.target.select()}
            onChange={(event) => setText(event.target.value)}
            className={dialogInputStyle}
          />
        </FieldLabel>
        <div className="mt-6 grid grid-cols-2 gap-2">
          <DialogButton look="secondary" onClick={onCancel}>
            {t("Abbrechen")}
          </DialogButton>
          <DialogButton look="primary" type="submit" disabled={blocked}>
            {confirmLabel}
          </DialogButton>
        </div>
      </form>
    </Modal>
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

/** A drop-down that reports the chosen option's value as text. */
export function SelectField({
  value,
  onChange,
  label,
  children,
}: {
  value: string;
  onChange: (value: string) => void;
  /** Name for assistive technology when no visible label stands beside it. */
  label?: string;
  children: ReactNode;
}) {
  return (
    <div className="relative inline-block">
      <select
        aria-label={label}
        value={value}
        onChange={(event) => onChange(event.target.value)}
        className="h-9 cursor-pointer appearance-none rounded-lg border border-line bg-panel pr-8 pl-3 text-sm text-zinc-100 outline-none transition-colors focus:border-accent"
      >
        {children}
      </select>
      <ChevronDown size={15} className="pointer-events-none absolute top-1/2 right-2.5 -translate-y-1/2 text-muted" />
    </div>
  );
}

/** A small bordered button for secondary actions. */
export function OutlineButton({
  disabled,
  onClick,
  title,
  children,
}: {
  disabled?: boolean;
  onClick?: () => void;
  title?: string;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      title={title}
      disabled={disabled}
      onClick={onClick}
      className="inline-flex items-center gap-1 rounded-lg border border-line px-3 py-1.5 text-sm text-zinc-200 transition-colors enabled:hover:bg-panel-2 disabled:opacity-40"
    >
      {children}
    </button>
  );
}

/** A warning (amber) or an error (red) with its line breaks kept. */
export function Notice({ error = false, children }: { error?: boolean; children: ReactNode }) {
  return (
    <div
      role={error ? "alert" : "status"}
      data-notice={error ? "error" : "warning"}
      className={`mb-3 flex items-start gap-2.5 rounded-lg border px-3 py-2.5 text-sm whitespace-pre-line ${
        error ? "border-red-500/30 bg-red-500/10 text-red-200" : "border-amber-500/30 bg-amber-500/10 text-amber-200"
      }`}
    >
      <TriangleAlert size={16} className="mt-0.5 shrink-0" />
      <div className="min-w-0 flex-1 select-text">{children}</div>
    </div>
  );
}

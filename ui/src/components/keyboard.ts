// Keyboard conventions of a desktop application: an open dialog keeps the focus,
// Escape closes it where its close button would, Enter in one of its fields triggers
// its primary button, and Ctrl+Q quits.
import { useCallback, useRef, type RefCallback } from "react";

/**
 * Open dialogs in the order they are painted, the one on top last; only that one answers
 * the keyboard. Dialogs are drawn into the body with the same layer, so the later one in
 * the document is the one on top, whichever opened first.
 */
const openDialogs: HTMLElement[] = [];

/** Adds a dialog at its place in the paint order; tells whether it is the one on top. */
function addOpenDialog(dialog: HTMLElement): boolean {
  const above = openDialogs.findIndex((other) => dialog.compareDocumentPosition(other) & Node.DOCUMENT_POSITION_FOLLOWING);
  if (above === -1) {
    openDialogs.push(dialog);
    return true;
  }
  openDialogs.splice(above, 0, dialog);
  return false;
}

const focusableSelector = [
  "a[href]",
  "button:not([disabled])",
  'input:not([disabled]):not([type="hidden"])',
  "select:not([disabled])",
  "textarea:not([disabled])",
  '[tabindex]:not([tabindex="-1"])',
].join(",");

function focusablesIn(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(focusableSelector)].filter((element) => element.getClientRects().length > 0);
}

// Fields where Enter already submits their form when it has a submit button.
const submittingTypes = new Set(["text", "search", "url", "tel", "email", "password", "number", "date", "time", "month", "week", "datetime-local"]);
// Inputs that are buttons themselves keep their own Enter.
const buttonTypes = new Set(["button", "submit", "reset", "image", "file", "color"]);

// The latest move of the focus: a field that takes the focus as its dialog opens
// (autoFocus) does so before the dialog is set up, which then reads where it came from.
let lastFocusMove: { to: EventTarget | null; from: EventTarget | null } | null = null;
if (typeof document !== "undefined")
  document.addEventListener("focusin", (event) => (lastFocusMove = { to: event.target, from: event.relatedTarget }), true);

/** Where the focus was before the dialog opened. */
function focusBefore(dialog: HTMLElement): HTMLElement | null {
  const active = document.activeElement;
  const from = dialog.contains(active) ? (lastFocusMove?.to === active ? lastFocusMove.from : null) : active;
  return from instanceof HTMLElement ? from : null;
}

/** The attribute that marks a dialog's primary button. */
export const primaryButtonAttribute = "data-dialog-primary";

function primaryButtonFor(dialog: HTMLElement, event: KeyboardEvent): HTMLButtonElement | null {
  const target = event.target;
  const field = target instanceof HTMLInputElement && !buttonTypes.has(target.type);
  if (!(field || target instanceof HTMLSelectElement) || !dialog.contains(target)) return null;
  // A form with a submit button submits itself from its text fields and drop-downs.
  const submits = target instanceof HTMLSelectElement || submittingTypes.has(target.type);
  if (submits && target.form?.querySelector('button[type="submit"], input[type="submit"]')) return null;
  const primary = dialog.querySelector<HTMLButtonElement>(`[${primaryButtonAttribute}]`);
  return primary !== null && !primary.disabled ? primary : null;
}

/**
 * Gives a dialog the behaviour of a modal dialog; returns the ref for its element (made
 * focusable with tabIndex -1). While the element is in the page, the focus moves into
 * it (unless one of its fields took it already) and cannot leave it with Tab or a click
 * behind it, Escape calls `onEscape` (leave it out where the dialog must not be closed),
 * Enter in a field clicks its primary button, and the focus returns to where it was
 * when the dialog goes.
 */
export function useModalDialog(onEscape?: () => void): RefCallback<HTMLElement> {
  const escape = useRef(onEscape);
  escape.current = onEscape;
  return useCallback((dialog: HTMLElement | null) => {
    if (dialog === null) return;
    const before = focusBefore(dialog);
    // A dialog that opens beneath another one (drawn earlier in the document) leaves the
    // focus where it is; it takes it when the one above it closes.
    const onTop = addOpenDialog(dialog);
    if (onTop && !dialog.contains(document.activeElement)) dialog.focus({ preventScroll: true });

    const onKeyDown = (event: KeyboardEvent) => {
      if (openDialogs.at(-1) !== dialog || event.defaultPrevented || event.isComposing) return;
      if (event.key === "Escape") {
        if (escape.current === undefined) return;
        event.preventDefault();
        escape.current();
      } else if (event.key === "Tab") {
        const list = focusablesIn(dialog);
        const active = document.activeElement;
        const inside = active !== dialog && dialog.contains(active);
        if (list.length === 0) {
          event.preventDefault();
          return;
        }
        if (event.shiftKey && (!inside || active === list[0])) {
          event.preventDefault();
          list.at(-1)!.focus();
        } else if (!event.shiftKey && (!inside || active === list.at(-1))) {
          event.preventDefault();
          list[0].focus();
        }
      } else if (event.key === "Enter" && !event.altKey && !event.ctrlKey && !event.metaKey) {
        const primary = primaryButtonFor(dialog, event);
        if (primary === null) return;
        event.preventDefault();
        primary.click();
      }
    };
    // A click on the page behind the dialog (or a script) must not keep the focus there.
    const onFocusIn = (event: FocusEvent) => {
      if (openDialogs.at(-1) === dialog && !dialog.contains(event.target as Node)) dialog.focus({ preventScroll: true });
    };
    document.addEventListener("keydown", onKeyDown);
    document.addEventListener("focusin", onFocusIn);
    return () => {
      document.removeEventListener("keydown", onKeyDown);
      document.removeEventListener("focusin", onFocusIn);
      openDialogs.splice(openDialogs.indexOf(dialog), 1);
      const active = document.activeElement;
      const focusLost = active === null || active === document.body || dialog.contains(active);
      if (focusLost && before !== null && before.isConnected) before.focus({ preventScroll: true });
    };
  }, []);
}

/** Ctrl+Q closes the window, which ends the application. */
export function installQuitShortcut() {
  document.addEventListener("keydown", (event) => {
    if (!event.ctrlKey || event.altKey || event.shiftKey || event.metaKey || event.key.toLowerCase() !== "q") return;
    event.preventDefault();
    window.close();
  });
}

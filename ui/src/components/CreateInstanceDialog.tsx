// The dialog that creates a new instance from a name and a version choice.
import { useState } from "react";
import { createPortal } from "react-dom";
import { LoaderCircle } from "lucide-react";
import { t } from "../i18n";
import { api } from "../lib/api";
import { errorText } from "../lib/format";
import type { Instance } from "../lib/types";
import {
  defaultInstanceName,
  initialChoice,
  maxInstanceNameLength,
  newInstanceInput,
  type VersionChoice,
} from "../lib/versionPicker";
import { DialogHeading, dialogInputStyle, FieldLabel } from "./blocks";
import { VersionLoaderPicker } from "./VersionLoaderPicker";

export function CreateInstanceDialog({
  onClose,
  onCreated,
}: {
  onClose: () => void;
  onCreated: (instance: Instance) => void;
}) {
  const [name, setName] = useState("");
  const [choice, setChoice] = useState<VersionChoice>(initialChoice);
  const [valid, setValid] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  async function create() {
    setBusy(true);
    setError(null);
    try {
      const instance = await api.createInstance(newInstanceInput(name, choice));
      // The owner closes the dialog; until then it stays busy.
      onCreated(instance);
    } catch (failure) {
      setError(errorText(failure));
      setBusy(false);
    }
  }

  // Drawn into the body: the page's entrance animation would otherwise hold the
  // overlay inside the page area instead of the whole window.
  return createPortal(
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/60 backdrop-blur-[8px]">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="create-instance-title"
        className="w-[560px] max-w-[calc(100vw-32px)] animate-fade-up rounded-2xl border border-line bg-panel p-6 shadow-2xl"
      >
        <DialogHeading
          id="create-instance-title"
          title={t("Neue Instanz")}
          subtitle={t("Version und Mod-Loader wählen, der Rest passiert automatisch.")}
          onClose={onClose}
        />
        <form
          className="mt-6 flex flex-col gap-5"
          onSubmit={(event) => {
            event.preventDefault();
            if (valid && !busy) void create();
          }}
        >
          <FieldLabel label={t("Name")}>
            <input
              autoFocus
              value={name}
              maxLength={maxInstanceNameLength}
              placeholder={defaultInstanceName(choice)}
              onChange={(event) => setName(event.target.value)}
              className={dialogInputStyle}
            />
          </FieldLabel>
          <VersionLoaderPicker value={choice} onChange={setChoice} onValidChange={setValid} />
          {error !== null ? (
            <p data-testid="create-error" className="-mt-1 text-sm whitespace-pre-line text-red-400 select-text">
              {error}
            </p>
          ) : null}
          <div className="mt-1 flex justify-end gap-2">
            <button
              type="button"
              onClick={onClose}
              className="rounded-xl border border-line px-4 py-2.5 text-sm font-medium transition-colors hover:bg-panel-2"
            >
              {t("Abbrechen")}
            </button>
            <button
              type="submit"
              disabled={!valid || busy}
              className="inline-flex items-center gap-2 rounded-xl bg-accent px-5 py-2.5 text-sm font-semibold text-white transition-colors enabled:hover:bg-accent-soft disabled:cursor-not-allowed disabled:opacity-40"
            >
              {busy ? <LoaderCircle size={16} className="animate-spin" /> : null}
              {t("Erstellen & installieren")}
            </button>
          </div>
        </form>
      </div>
    </div>,
    document.body,
  );
}

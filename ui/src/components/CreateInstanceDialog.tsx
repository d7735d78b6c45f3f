// The dialog that creates a new instance from a name and a version choice.
import { useState } from "react";
import { LoaderCircle } from "lucide-react";
import { t } from "../i18n";
import { api } from "../lib/api";
import { errorText } from "../lib/format";
import type { Instance } from "../lib/types";
import { useMounted } from "../lib/mounted";
import {
  defaultInstanceName,
  initialChoice,
  maxInstanceNameLength,
  newInstanceInput,
  type VersionChoice,
} from "../lib/versionPicker";
import { DialogButton, dialogInputStyle, FieldLabel, Modal } from "./primitives";
import { VersionLoaderPicker } from "./VersionLoaderPicker";

export function CreateInstanceDialog({
  onClose,
  onCreated,
  onCreatedAfterClose,
}: {
  onClose: () => void;
  onCreated: (instance: Instance) => void;
  /** The instance exists although the dialog was closed first: it joins the list, nothing more. */
  onCreatedAfterClose: () => void;
}) {
  const [name, setName] = useState("");
  const [choice, setChoice] = useState<VersionChoice>(initialChoice);
  const [valid, setValid] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const mounted = useMounted();

  async function create() {
    setBusy(true);
    setError(null);
    try {
      const instance = await api.createInstance(newInstanceInput(name, choice));
      // Closed meanwhile ("Abbrechen" or the cross): the new instance is neither opened nor
      // installed, only listed. Otherwise the owner closes the dialog; until then it stays busy.
      if (mounted()) onCreated(instance);
      else onCreatedAfterClose();
    } catch (failure) {
      if (!mounted()) return;
      setError(errorText(failure));
      setBusy(false);
    }
  }

  return (
    <Modal
      title={t("Neue Instanz")}
      subtitle={t("Version und Mod-Loader wählen, der Rest passiert automatisch.")}
      onClose={onClose}
      className="w-[560px] p-6"
    >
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
          <DialogButton look="secondary" onClick={onClose} className="px-4">
            {t("Abbrechen")}
          </DialogButton>
          <DialogButton
            look="primary"
            type="submit"
            disabled={!valid || busy}
            className="inline-flex items-center gap-2 px-5"
          >
            {busy ? <LoaderCircle size={16} className="animate-spin" /> : null}
            {t("Erstellen & installieren")}
          </DialogButton>
        </div>
      </form>
    </Modal>
  );
}

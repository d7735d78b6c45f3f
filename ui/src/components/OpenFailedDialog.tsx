// Says that the desktop could not open an address or folder, and offers it to copy
// (see lib/opener).
import { useState } from "react";
import { Check, Copy } from "lucide-react";
import { t } from "../i18n";
import { failedOpen } from "../lib/opener";
import { useStore } from "../lib/store";
import { useMounted } from "../lib/mounted";
import { DialogButton, Modal, dialogInputStyle } from "./primitives";

const copiedMarkMs = 1500;

export function OpenFailedDialog() {
  const failure = useStore(failedOpen, failedOpen.get);
  if (failure === null) return null;
  return <FailureDialog key={failure.id} {...failure} />;
}

function FailureDialog({ kind, target, reason }: { kind: "address" | "folder"; target: string; reason: string }) {
  const [copied, setCopied] = useState(false);
  const mounted = useMounted();
  const close = () => failedOpen.set(null);

  async function copy() {
    try {
      await navigator.clipboard.writeText(target);
    } catch {
      // The field stays selectable: the user can still copy by hand.
      return;
    }
    if (!mounted()) return;
    setCopied(true);
    setTimeout(() => {
      if (mounted()) setCopied(false);
    }, copiedMarkMs);
  }

  const folder = kind === "folder";
  return (
    <Modal
      title={folder ? t("Ordner konnte nicht geöffnet werden") : t("Adresse konnte nicht geöffnet werden")}
      subtitle={
        folder
          ? t("Das System konnte den Ordner nicht zeigen. Kopiere den Pfad und öffne ihn selbst.")
          : t("Das System konnte die Adresse nicht öffnen. Kopiere sie und öffne sie selbst.")
      }
      onClose={close}
      className="w-[480px] p-6"
      data-testid="open-failed"
    >
      <input
        readOnly
        value={target}
        aria-label={folder ? t("Pfad") : t("Adresse")}
        onFocus={(event) => event.currentTarget.select()}
        className={`${dialogInputStyle} mt-5 font-mono`}
      />
      <p data-testid="open-failed-reason" className="mt-3 text-xs break-words text-muted select-text">
        {reason}
      </p>
      <div className="mt-5 grid grid-cols-2 gap-2">
        <DialogButton look="secondary" onClick={close}>
          {t("Schließen")}
        </DialogButton>
        <DialogButton look="primary" autoFocus onClick={() => void copy()}>
          <span className="inline-flex items-center gap-2">
            {copied ? <Check size={16} data-testid="copied-mark" /> : <Copy size={16} />}
            {copied ? t("Kopiert") : t("Kopieren")}
          </span>
        </DialogButton>
      </div>
    </Modal>
  );
}

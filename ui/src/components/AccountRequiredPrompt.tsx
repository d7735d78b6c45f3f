// The body of a dialog that needs an account of the online service.
import { t } from "../i18n";
import { DialogButton } from "./primitives";

export function AccountRequiredPrompt({ onClose, onSignIn }: { onClose: () => void; onSignIn: () => void }) {
  return (
    <div className="mt-5">
      <p className="text-sm leading-relaxed text-muted">{t("Dafür brauchst du ein kostenloses QUARRYTIDE-Konto.")}</p>
      <div className="mt-5 flex justify-end gap-2">
        <DialogButton look="secondary" onClick={onClose} className="px-4">
          {t("Abbrechen")}
        </DialogButton>
        <DialogButton look="primary" onClick={onSignIn} className="px-4">
          {t("Anmelden oder registrieren")}
        </DialogButton>
      </div>
    </div>
  );
}

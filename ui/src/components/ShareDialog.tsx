// Sharing an instance as a modpack: name, description, who sees it, whether the
// configuration goes along; then the files that stayed behind, if any.
import { useEffect, useRef, useState } from "react";
import { Earth, LoaderCircle, Share2, Users } from "lucide-react";
import { t } from "../i18n";
import { errorText } from "../lib/format";
import { showError, showInfo } from "../lib/live";
import { useServiceSession } from "../lib/service";
import { shareInstance, shareName, type Visibility } from "../lib/sharedPacks";
import type { Instance } from "../lib/types";
import { AccountRequiredPrompt } from "./AccountRequiredPrompt";
import { KindTile } from "./KindTile";
import { DialogButton, dialogInputStyle, FieldLabel, Modal } from "./primitives";

export function ShareDialog({ instance, onClose, onSignIn }: { instance: Instance; onClose: () => void; onSignIn: () => void }) {
  const session = useServiceSession();
  const [name, setName] = useState(instance.name);
  const [description, setDescription] = useState("");
  const [visibility, setVisibility] = useState<Visibility>("friends");
  const [includeConfigs, setIncludeConfigs] = useState(true);
  const [busy, setBusy] = useState(false);
  const [skipped, setSkipped] = useState<string[] | null>(null);
  const open = useRef(true);
  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);

  async function share() {
    setBusy(true);
    try {
      const result = await shareInstance(
        instance,
        { name: shareName(name, instance.name), description, visibility, includeConfigs },
        true,
      );
      showInfo(t("\"{name}\" ist jetzt geteilt.", { name: result.pack.name }));
      if (!open.current) return;
      if (result.skipped.length > 0) setSkipped(result.skipped);
      else onClose();
    } catch (failure) {
      showError(errorText(failure));
    } finally {
      if (open.current) setBusy(false);
    }
  }

  let body;
  if (session.status !== "signedIn") {
    body = <AccountRequiredPrompt onClose={onClose} onSignIn={onSignIn} />;
  } else if (skipped !== null) {
    body = (
      <div className="mt-5 flex flex-col gap-3">
        <p className="text-sm text-amber-300">
          {t("Geteilt! Diese Dateien stammen nicht von Modrinth/CurseForge und wurden aus rechtlichen Gründen nicht mitgeschickt:")}
        </p>
        <ul data-testid="skipped-files" className="max-h-40 overflow-y-auto rounded-lg border border-line bg-base p-3 font-mono text-xs select-text">
          {skipped.map((file) => (
            <li key={file}>{file}</li>
          ))}
        </ul>
        <div className="flex justify-end">
          <DialogButton look="primary" onClick={onClose} className="px-5">
            {t("Fertig")}
          </DialogButton>
        </div>
      </div>
    );
  } else {
    body = (
      <form
        className="mt-5 flex flex-col gap-4"
        onSubmit={(event) => {
          event.preventDefault();
          if (!busy) void share();
        }}
      >
        <p className="text-sm leading-relaxed text-muted">
          {t(
            "Geteilt wird nur die Liste der Mods, Resourcepacks und Shader – jeder lädt sie selbst von Modrinth/CurseForge. Welten werden nicht geteilt.",
          )}
        </p>
        <FieldLabel label={t("Name")}>
          <input value={name} maxLength={64} onChange={(event) => setName(event.target.value)} className={dialogInputStyle} />
        </FieldLabel>
        <FieldLabel label={t("Beschreibung (optional)")}>
          <textarea
            rows={2}
            value={description}
            maxLength={2000}
            onChange={(event) => setDescription(event.target.value)}
            className={`${dialogInputStyle} resize-none`}
          />
        </FieldLabel>
        <div className="flex gap-3">
          <KindTile
            active={visibility === "friends"}
            onClick={() => setVisibility("friends")}
            icon={<Users size={18} />}
            title={t("Nur Freunde")}
            sub={t("Deine Freunde sehen es")}
          />
          <KindTile
            active={visibility === "public"}
            onClick={() => setVisibility("public")}
            icon={<Earth size={18} />}
            title={t("Öffentlich")}
            sub={t("Alle QUARRYTIDE-Nutzer")}
          />
        </div>
        <label className="flex items-center gap-2 text-sm">
          <input type="checkbox" checked={includeConfigs} onChange={(event) => setIncludeConfigs(event.target.checked)} />
          {t("Konfigurationsdateien (config/) mitschicken")}
        </label>
        <div className="flex justify-end gap-2">
          <DialogButton look="secondary" onClick={onClose} className="px-4">
            {t("Abbrechen")}
          </DialogButton>
          <DialogButton look="primary" type="submit" disabled={busy} className="inline-flex items-center gap-2 px-5">
            {busy ? <LoaderCircle size={16} className="animate-spin" /> : <Share2 size={16} />}
            {t("Teilen")}
          </DialogButton>
        </div>
      </form>
    );
  }

  return (
    <Modal title={t("Instanz teilen")} subtitle={instance.name} onClose={onClose} className="w-[520px] p-6">
      {body}
    </Modal>
  );
}

// The skins page: a local library of skin images, a large preview, and the active
// account's skin and cape at the game's services. It lives in a module of its own that
// is fetched the first time the page is shown.
import { useEffect, useState } from "react";
import { Download } from "lucide-react";
import { t } from "../i18n";
import { api, openFileDialog, saveFileDialog } from "../lib/api";
import { useCommandResult } from "../lib/commandResult";
import { errorText } from "../lib/format";
import { showError, showInfo } from "../lib/live";
import { ask, askText } from "../lib/questions";
import {
  automaticSelection,
  isCurrentSkin as wearsSelected,
  previewSource,
  selectedSkin as findSelected,
  type SkinSelection,
} from "../lib/skins";
import type { Account, SkinVariant, Skin } from "../lib/types";
import { detectSkinVariant } from "../components/SkinViews";
import { AccountSkinPanel } from "../components/skins/AccountSkinPanel";
import { SkinFigure } from "../components/skins/SkinFigure";
import { SkinLibrary } from "../components/skins/SkinLibrary";

export function Skins({
  activeAccount,
  onLogin,
  onAccountsChanged,
}: {
  activeAccount: Account | null;
  onLogin: () => void;
  onAccountsChanged: () => Promise<void>;
}) {
  const [selection, setSelection] = useState<SkinSelection>({ kind: "current" });
  const [capeHover, setCapeHover] = useState<string | null | undefined>(undefined);
  const [walking, setWalking] = useState(true);
  const [busyAction, setBusyAction] = useState<string | null>(null);
  const [playerName, setPlayerName] = useState("");

  const libraryLoad = useCommandResult(() => api.skins(), [], { keep: true, onError: showError });
  const library = libraryLoad.value ?? [];
  const loadLibrary = libraryLoad.reload;

  // The account's profile stays while it is read again; a failed read shows none.
  const profileLoad = useCommandResult(activeAccount === null ? null : () => api.skinProfile(activeAccount.uuid), [activeAccount], {
    keep: true,
    dropOnError: true,
  });
  const profile = profileLoad.value;
  const setProfile = profileLoad.replace;
  const profileLoading = profileLoad.loading;
  const profileError = profileLoad.error;
  const loadProfile = profileLoad.reload;

  useEffect(() => {
    const next = automaticSelection(selection, profile, library, profileLoading);
    if (next !== selection) setSelection(next);
  }, [selection, profile, library, profileLoading]);

  const selected = findSelected(selection, library);
  const preview = previewSource(selected, profile, capeHover);
  const isCurrent = wearsSelected(selected, profile);

  async function runSkinAction(key: string, action: () => Promise<void>) {
    setBusyAction(key);
    try {
      await action();
    } catch (failure) {
      showError(errorText(failure));
    } finally {
      setBusyAction(null);
    }
  }

  function apply() {
    const account = activeAccount;
    const skin = selected;
    if (account === null || skin === null) return;
    void runSkinAction("apply", async () => {
      setProfile(await api.applySkin(account.uuid, skin.id));
      await Promise.all([loadLibrary(), onAccountsChanged()]);
      showInfo(t("\"{name}\" ist jetzt dein Skin.", { name: skin.name }));
    });
  }

  async function reset() {
    const account = activeAccount;
    if (account === null) return;
    const question = t("Wirklich zum Standard-Skin zurückkehren?");
    if (!(await ask({ title: t("Standard-Skin"), text: question, confirmLabel: t("Zurücksetzen") }))) return;
    void runSkinAction("reset", async () => {
      setProfile(await api.resetSkin(account.uuid));
      await onAccountsChanged();
      setSelection({ kind: "current" });
    });
  }

  function saveCurrent() {
    const account = activeAccount;
    if (account === null) return;
    void runSkinAction("save", async () => {
      const skin = await api.saveCurrentSkin(account.uuid);
      await loadLibrary();
      setSelection({ kind: "library", id: skin.id });
      showInfo(t("Aktueller Skin wurde in der Bibliothek gespeichert."));
    });
  }

  function changeCape(capeId: string | null) {
    const account = activeAccount;
    if (account === null) return;
    void runSkinAction(capeId === null ? "cape:none" : `cape:${capeId}`, async () => {
      setProfile(await api.setCape(account.uuid, capeId));
      setCapeHover(undefined);
    });
  }

  function addFile() {
    void runSkinAction("add", async () => {
      const path = await openFileDialog({ multiple: false, filters: [{ name: t("Skin (PNG)"), extensions: ["png"] }] });
      if (typeof path !== "string") return;
      let skin = await api.addSkinFile(path, null, "classic");
      const detected = await detectSkinVariant(skin.dataUrl).catch((): SkinVariant => "classic");
      if (detected !== skin.variant) skin = await api.updateSkin(skin.id, skin.name, detected);
      await loadLibrary();
      setSelection({ kind: "library", id: skin.id });
    });
  }

  function importPlayer() {
    const name = playerName.trim();
    if (name === "") return;
    void runSkinAction("import", async () => {
      const skin = await api.importPlayerSkin(name);
      setPlayerName("");
      await loadLibrary();
      setSelection({ kind: "library", id: skin.id });
      showInfo(t("Skin von {name} gespeichert.", { name: skin.name }));
    });
  }

  async function rename(skin: Skin) {
    const answer = await askText({
      title: t("Umbenennen"),
      text: skin.name,
      fieldLabel: t("Neuer Name"),
      initial: skin.name,
      confirmLabel: t("Umbenennen"),
    });
    if (answer === null) return;
    void runSkinAction(`edit:${skin.id}`, async () => {
      await api.updateSkin(skin.id, answer, skin.variant);
      await loadLibrary();
    });
  }

  function changeVariant(skin: Skin, variant: SkinVariant) {
    void runSkinAction(`edit:${skin.id}`, async () => {
      await api.updateSkin(skin.id, skin.name, variant);
      await loadLibrary();
    });
  }

  function exportPng(skin: Skin) {
    void runSkinAction(`edit:${skin.id}`, async () => {
      const dest = await saveFileDialog({ defaultPath: `${skin.name}.png`, filters: [{ name: t("PNG"), extensions: ["png"] }] });
      if (dest === null) return;
      await api.exportSkin(skin.id, dest);
    });
  }

  async function remove(skin: Skin) {
    const question = t("\"{name}\" aus der Bibliothek löschen?", { name: skin.name });
    if (!(await ask({ title: t("Skin löschen"), text: question, confirmLabel: t("Löschen") }))) return;
    void runSkinAction(`edit:${skin.id}`, async () => {
      await api.deleteSkin(skin.id);
      // The selection falls back only once the new list is in, so that the automatic
      // choice picks from what remains.
      await loadLibrary();
      setSelection((now) => (now.kind === "library" && now.id === skin.id ? { kind: "current" } : now));
    });
  }

  return (
    <div className="flex flex-col gap-6" data-testid="skins-page">
      <header>
        <h1 className="text-2xl font-bold tracking-tight">{t("Skins")}</h1>
        <p className="mt-1 text-sm text-muted">{t("Skins sammeln, in 3D ansehen und mit einem Klick für dein Konto übernehmen.")}</p>
      </header>

      <div className="flex items-start gap-5">
        <SkinFigure
          preview={preview}
          walking={walking}
          onWalkingChange={setWalking}
          selected={selected}
          isCurrent={isCurrent}
          activeAccount={activeAccount}
          profile={profile}
          busyAction={busyAction}
          onChangeVariant={changeVariant}
          onApply={apply}
          onSaveCurrent={saveCurrent}
          onReset={() => void reset()}
          onLogin={onLogin}
        />

        <div className="flex min-w-0 flex-1 flex-col gap-5">
          {activeAccount !== null ? (
            <AccountSkinPanel
              activeAccount={activeAccount}
              profile={profile}
              profileLoading={profileLoading}
              profileError={profileError}
              selection={selection}
              busyAction={busyAction}
              onRetry={() => void loadProfile()}
              onSelectCurrent={() => setSelection({ kind: "current" })}
              onChangeCape={changeCape}
              onCapeHover={setCapeHover}
            />
          ) : null}

          <SkinLibrary
            library={library}
            selection={selection}
            profile={profile}
            busyAction={busyAction}
            playerName={playerName}
            onPlayerNameChange={setPlayerName}
            onImportPlayer={importPlayer}
            onAddFile={addFile}
            onSelect={(id) => setSelection({ kind: "library", id })}
            onRename={(skin) => void rename(skin)}
            onExport={exportPng}
            onRemove={(skin) => void remove(skin)}
          />

          <p className="flex items-center gap-2 text-sm text-muted">
            <Download size={13} />
            {t("Skins und Umhänge werden über die offiziellen Dienste des Spiels geändert und sind auf jedem Server sichtbar.")}
          </p>
        </div>
      </div>
    </div>
  );
}

// The skins page: a local library of skin images, a large preview, and the active
// account's skin and cape at the game's services. It lives in a module of its own that
// is fetched the first time the page is shown.
import { useCallback, useEffect, useState, type ReactNode } from "react";
import { Check, Download, FileDown, ImagePlus, LoaderCircle, Pause, Pencil, Play, RotateCcw, Save, Trash2, UserSearch } from "lucide-react";
import { t } from "../i18n";
import { api, openFileDialog, saveFileDialog } from "../lib/api";
import { avatarUrl, errorText } from "../lib/format";
import { showError, showInfo } from "../lib/live";
import {
  automaticSelection,
  isCurrentSkin as wearsSelected,
  previewSource,
  selectedSkin as findSelected,
  variantLine,
  type SkinSelection,
} from "../lib/skins";
import type { Account, Skin, SkinProfile, SkinVariant } from "../lib/types";
import { CapeFrontImage, detectSkinVariant, FlatSkinPreview, PreviewBoundary, SkinFrontImage, SkinPreview } from "../components/SkinViews";

function VariantSwitch({ value, disabled, onChange }: { value: SkinVariant; disabled: boolean; onChange: (value: SkinVariant) => void }) {
  return (
    <div className="flex shrink-0 rounded-lg border border-line p-0.5 text-sm" data-testid="variant-switch" data-value={value}>
      {(["classic", "slim"] as const).map((option) => (
        <button
          key={option}
          type="button"
          disabled={disabled}
          aria-pressed={value === option}
          onClick={() => onChange(option)}
          className={`rounded-md px-2.5 py-1 transition-colors disabled:cursor-not-allowed ${
            value === option ? "bg-panel-2 text-white" : "text-muted hover:text-white"
          }`}
        >
          {option === "slim" ? "Slim" : "Classic"}
        </button>
      ))}
    </div>
  );
}

function ChoiceTile({
  active,
  busy,
  onClick,
  onHover,
  label,
  children,
  testId,
}: {
  active: boolean;
  busy: boolean;
  onClick: () => void;
  onHover?: (pointing: boolean) => void;
  label: string;
  children: ReactNode;
  testId: string;
}) {
  return (
    <button
      type="button"
      onClick={onClick}
      onPointerEnter={onHover ? () => onHover(true) : undefined}
      onPointerLeave={onHover ? () => onHover(false) : undefined}
      data-testid={testId}
      data-active={active ? "true" : "false"}
      className={`flex w-24 flex-col gap-1.5 rounded-xl border p-2 transition-colors ${
        active ? "border-accent bg-accent/10" : "border-line hover:border-accent/40"
      }`}
    >
      <span className="flex h-20 items-center justify-center">
        {busy ? <LoaderCircle size={18} className="animate-spin text-muted" /> : children}
      </span>
      <span className="truncate text-center text-[11px] text-muted">{label}</span>
    </button>
  );
}

function SmallActionButton({
  disabled,
  onClick,
  icon,
  children,
}: {
  disabled: boolean;
  onClick: () => void;
  icon: ReactNode;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      disabled={disabled}
      onClick={onClick}
      className="flex flex-1 items-center justify-center gap-1.5 rounded-lg border border-line py-2 text-sm transition-colors hover:bg-panel-2 disabled:cursor-not-allowed disabled:opacity-40 disabled:hover:bg-transparent"
    >
      {icon}
      {children}
    </button>
  );
}

function CardIconButton({
  title,
  danger = false,
  onClick,
  children,
}: {
  title: string;
  danger?: boolean;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      onClick={(event) => {
        event.stopPropagation();
        onClick();
      }}
      className={`rounded-md p-1.5 text-muted transition-colors hover:bg-panel-2 ${danger ? "hover:text-red-400" : "hover:text-white"}`}
    >
      {children}
    </button>
  );
}

export function Skins({
  activeAccount,
  onLogin,
  onAccountsChanged,
}: {
  activeAccount: Account | null;
  onLogin: () => void;
  onAccountsChanged: () => Promise<void>;
}) {
  const [library, setLibrary] = useState<Skin[]>([]);
  const [profile, setProfile] = useState<SkinProfile | null>(null);
  const [profileError, setProfileError] = useState<string | null>(null);
  const [profileLoading, setProfileLoading] = useState(false);
  const [selection, setSelection] = useState<SkinSelection>({ kind: "current" });
  const [capeHover, setCapeHover] = useState<string | null | undefined>(undefined);
  const [walking, setWalking] = useState(true);
  const [busyAction, setBusyAction] = useState<string | null>(null);
  const [playerName, setPlayerName] = useState("");

  const loadLibrary = useCallback(async () => {
    try {
      setLibrary(await api.skins());
    } catch (failure) {
      showError(errorText(failure));
    }
  }, []);

  const loadProfile = useCallback(async () => {
    if (activeAccount === null) {
      setProfile(null);
      return;
    }
    setProfileLoading(true);
    setProfileError(null);
    try {
      setProfile(await api.skinProfile(activeAccount.uuid));
    } catch (failure) {
      setProfile(null);
      setProfileError(errorText(failure));
    } finally {
      setProfileLoading(false);
    }
  }, [activeAccount]);

  useEffect(() => {
    void loadLibrary();
  }, [loadLibrary]);

  useEffect(() => {
    void loadProfile();
  }, [loadProfile]);

  useEffect(() => {
    const next = automaticSelection(selection, profile, library, profileLoading);
    if (next !== selection) setSelection(next);
  }, [selection, profile, library, profileLoading]);

  const selected = findSelected(selection, library);
  const preview = previewSource(selected, profile, capeHover);
  const isCurrent = wearsSelected(selected, profile);
  const anyBusy = busyAction !== null;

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

  function reset() {
    const account = activeAccount;
    if (account === null) return;
    if (!window.confirm(t("Wirklich zum Standard-Skin zurückkehren?"))) return;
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

  function rename(skin: Skin) {
    const answer = window.prompt(t("Neuer Name"), skin.name);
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

  function remove(skin: Skin) {
    if (!window.confirm(t("\"{name}\" aus der Bibliothek löschen?", { name: skin.name }))) return;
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
        <section className="w-[30%] min-w-[280px] max-w-[360px] shrink-0 rounded-2xl border border-line bg-panel">
          <div className="relative h-[440px] rounded-t-2xl bg-gradient-to-b from-accent/15 to-transparent">
            <PreviewBoundary
              fallback={
                <PreviewBoundary>
                  <FlatSkinPreview skin={preview.skin} cape={preview.cape} variant={preview.variant} walking={walking} />
                </PreviewBoundary>
              }
            >
              <SkinPreview skin={preview.skin} cape={preview.cape} variant={preview.variant} walking={walking} />
            </PreviewBoundary>
            <button
              type="button"
              onClick={() => setWalking((now) => !now)}
              title={walking ? t("Animation anhalten") : t("Animation abspielen")}
              aria-label={walking ? t("Animation anhalten") : t("Animation abspielen")}
              className="absolute right-3 top-3 rounded-lg bg-black/40 p-2 text-muted transition-colors hover:text-white"
            >
              {walking ? <Pause size={15} /> : <Play size={15} />}
            </button>
          </div>
          <div className="flex flex-col gap-3 p-4">
            <div className="flex items-center gap-3">
              <div className="min-w-0 flex-1">
                <p className="truncate font-semibold" data-testid="preview-name">
                  {selected?.name ?? t("Aktueller Skin")}
                </p>
                <p className="text-sm text-muted" data-testid="preview-model">
                  {variantLine(preview.variant)}
                </p>
              </div>
              {selected !== null ? (
                <VariantSwitch value={selected.variant} disabled={anyBusy} onChange={(variant) => changeVariant(selected, variant)} />
              ) : null}
            </div>
            {activeAccount !== null ? (
              <>
                <button
                  type="button"
                  data-testid="apply-skin"
                  disabled={selected === null || isCurrent || anyBusy || profile === null}
                  onClick={apply}
                  className="flex w-full items-center justify-center gap-2 rounded-xl bg-accent py-2.5 font-semibold text-white transition-colors hover:bg-accent-soft disabled:cursor-not-allowed disabled:opacity-40 disabled:hover:bg-accent"
                >
                  {busyAction === "apply" ? <LoaderCircle size={16} className="animate-spin" /> : <Check size={16} />}
                  {isCurrent ? t("Ist dein aktueller Skin") : t("Für {name} übernehmen", { name: activeAccount.username })}
                </button>
                <div className="flex gap-2">
                  <SmallActionButton disabled={!profile?.skin || anyBusy} onClick={saveCurrent} icon={<Save size={14} />}>
                    {t("Aktuellen speichern")}
                  </SmallActionButton>
                  <SmallActionButton disabled={!profile?.skin || anyBusy} onClick={reset} icon={<RotateCcw size={14} />}>
                    {t("Standard-Skin")}
                  </SmallActionButton>
                </div>
              </>
            ) : (
              <button
                type="button"
                onClick={onLogin}
                className="w-full rounded-xl border border-line py-2.5 text-sm font-semibold transition-colors hover:bg-panel-2"
              >
                {t("Anmelden, um Skins zu übernehmen")}
              </button>
            )}
          </div>
        </section>

        <div className="flex min-w-0 flex-1 flex-col gap-5">
          {activeAccount !== null ? (
            <section className="rounded-2xl border border-line bg-panel p-5" data-testid="account-skin">
              <div className="flex items-center gap-3">
                <img
                  src={avatarUrl(activeAccount.uuid, 40)}
                  alt=""
                  className="h-9 w-9 rounded-md [image-rendering:pixelated]"
                />
                <div className="min-w-0 flex-1">
                  <p className="truncate font-semibold">{activeAccount.username}</p>
                  <p className="text-sm text-muted">{t("Skin und Umhang dieses Kontos")}</p>
                </div>
                {profileLoading ? <LoaderCircle size={16} className="animate-spin text-muted" data-testid="profile-loading" /> : null}
              </div>
              {profileError !== null ? (
                <div role="status" className="mt-4 rounded-lg border border-amber-500/30 bg-amber-500/10 p-3 text-sm text-amber-200">
                  {profileError}{" "}
                  <button type="button" className="underline" onClick={() => void loadProfile()}>
                    {t("Erneut versuchen")}
                  </button>
                </div>
              ) : null}
              {profile !== null ? (
                <div className="mt-4 flex flex-wrap items-stretch gap-2">
                  <ChoiceTile
                    testId="tile-current"
                    active={selection.kind === "current"}
                    busy={false}
                    onClick={() => setSelection({ kind: "current" })}
                    label={t("Aktuell")}
                  >
                    {profile.skin ? (
                      <SkinFrontImage src={profile.skin.dataUrl} variant={profile.skin.variant} className="h-20 w-10" />
                    ) : (
                      <span className="text-sm text-muted">{t("Standard")}</span>
                    )}
                  </ChoiceTile>
                  <span className="mx-2 w-px self-stretch bg-line" />
                  <ChoiceTile
                    testId="tile-no-cape"
                    active={!profile.capes.some((cape) => cape.active)}
                    busy={busyAction === "cape:none"}
                    onClick={() => changeCape(null)}
                    onHover={(pointing) => setCapeHover(pointing ? null : undefined)}
                    label={t("Kein Umhang")}
                  >
                    <span className="text-2xl text-muted">∅</span>
                  </ChoiceTile>
                  {profile.capes.map((cape) => (
                    <ChoiceTile
                      key={cape.id}
                      testId="tile-cape"
                      active={cape.active}
                      busy={busyAction === `cape:${cape.id}`}
                      onClick={() => changeCape(cape.id)}
                      onHover={(pointing) => setCapeHover(pointing ? cape.dataUrl : undefined)}
                      label={cape.alias ?? t("Umhang")}
                    >
                      {cape.dataUrl !== null ? (
                        <CapeFrontImage src={cape.dataUrl} className="h-16 w-10" />
                      ) : (
                        <span className="text-muted">?</span>
                      )}
                    </ChoiceTile>
                  ))}
                  {profile.capes.length === 0 ? (
                    <p className="self-center text-sm text-muted">{t("Dieses Konto besitzt keine Umhänge.")}</p>
                  ) : null}
                </div>
              ) : null}
            </section>
          ) : null}

          <section className="rounded-2xl border border-line bg-panel p-5" data-testid="skin-library">
            <div className="mb-4 flex flex-wrap items-center gap-2">
              <h2 className="flex-1 font-semibold">
                {t("Bibliothek")} <span className="text-sm font-normal text-muted">{library.length}</span>
              </h2>
              <div className="flex">
                <input
                  value={playerName}
                  maxLength={16}
                  placeholder={t("Spielername")}
                  onChange={(event) => setPlayerName(event.target.value)}
                  onKeyDown={(event) => {
                    if (event.key === "Enter") importPlayer();
                  }}
                  className="w-36 rounded-l-lg border border-line bg-base px-3 py-1.5 text-sm outline-none focus:border-accent"
                />
                <button
                  type="button"
                  title={t("Skin eines Spielers übernehmen")}
                  disabled={playerName.trim() === "" || anyBusy}
                  onClick={importPlayer}
                  className="flex items-center gap-1.5 rounded-r-lg border border-l-0 border-line px-3 text-sm transition-colors hover:bg-panel-2 disabled:cursor-not-allowed disabled:opacity-40"
                >
                  {busyAction === "import" ? <LoaderCircle size={14} className="animate-spin" /> : <UserSearch size={14} />}
                  {t("Holen")}
                </button>
              </div>
              <button
                type="button"
                disabled={anyBusy}
                onClick={addFile}
                className="flex items-center gap-1.5 rounded-lg bg-accent px-3 py-1.5 text-sm font-semibold text-white transition-colors hover:bg-accent-soft disabled:cursor-not-allowed disabled:opacity-40"
              >
                <ImagePlus size={15} />
                {t("PNG hinzufügen")}
              </button>
            </div>
            {library.length === 0 ? (
              <p className="rounded-xl border border-dashed border-line py-12 text-center text-sm text-muted">
                {t("Noch keine Skins. Füge eine PNG-Datei hinzu oder hol dir den Skin eines Spielers.")}
              </p>
            ) : (
              <div className="grid grid-cols-[repeat(auto-fill,minmax(128px,1fr))] gap-3">
                {library.map((skin) => {
                  const chosen = selection.kind === "library" && selection.id === skin.id;
                  return (
                    <div
                      key={skin.id}
                      role="button"
                      tabIndex={0}
                      data-testid="skin-card"
                      data-skin-id={skin.id}
                      data-selected={chosen ? "true" : "false"}
                      onClick={() => setSelection({ kind: "library", id: skin.id })}
                      onKeyDown={(event) => {
                        if (event.key === "Enter") setSelection({ kind: "library", id: skin.id });
                      }}
                      className={`group relative animate-fade-up cursor-pointer rounded-xl border p-3 transition-colors ${
                        chosen ? "border-accent bg-accent/10" : "border-line hover:border-accent/40 hover:bg-panel-2"
                      }`}
                    >
                      {profile?.skin?.libraryId === skin.id ? (
                        <span className="absolute left-2 top-2 rounded bg-emerald-500/20 px-1.5 py-0.5 text-[10px] font-semibold text-emerald-300">
                          {t("Aktiv")}
                        </span>
                      ) : null}
                      <div className="flex h-28 items-center justify-center">
                        <SkinFrontImage src={skin.dataUrl} variant={skin.variant} className="h-28 w-14" />
                      </div>
                      <p className="truncate text-center font-medium">{skin.name}</p>
                      <p className="text-center text-[11px] text-muted">{skin.variant === "slim" ? "Slim" : "Classic"}</p>
                      <div className="absolute right-2 top-2 hidden flex-col rounded-lg bg-base/90 group-hover:flex">
                        <CardIconButton title={t("Umbenennen")} onClick={() => rename(skin)}>
                          <Pencil size={13} />
                        </CardIconButton>
                        <CardIconButton title={t("Als PNG speichern")} onClick={() => exportPng(skin)}>
                          <FileDown size={13} />
                        </CardIconButton>
                        <CardIconButton title={t("Löschen")} danger onClick={() => remove(skin)}>
                          <Trash2 size={13} />
                        </CardIconButton>
                      </div>
                    </div>
                  );
                })}
              </div>
            )}
          </section>

          <p className="flex items-center gap-2 text-sm text-muted">
            <Download size={13} />
            {t("Skins und Umhänge werden über die offiziellen Dienste des Spiels geändert und sind auf jedem Server sichtbar.")}
          </p>
        </div>
      </div>
    </div>
  );
}

// The skins page's library: every saved skin as a card with its actions, adding a PNG
// file, and taking over a player's skin by name.
import { FileDown, ImagePlus, LoaderCircle, Pencil, Trash2, UserSearch } from "lucide-react";
import type { ReactNode } from "react";
import { t } from "../../i18n";
import type { SkinSelection } from "../../lib/skins";
import type { Skin, SkinProfile } from "../../lib/types";
import { SkinFrontImage } from "../SkinViews";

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
      onClick={onClick}
      className={`rounded-md p-1.5 text-muted transition-colors hover:bg-panel-2 ${danger ? "hover:text-red-400" : "hover:text-white"}`}
    >
      {children}
    </button>
  );
}

export function SkinLibrary({
  library,
  selection,
  profile,
  busyAction,
  playerName,
  onPlayerNameChange,
  onImportPlayer,
  onAddFile,
  onSelect,
  onRename,
  onExport,
  onRemove,
}: {
  library: Skin[];
  selection: SkinSelection;
  profile: SkinProfile | null;
  busyAction: string | null;
  playerName: string;
  onPlayerNameChange: (name: string) => void;
  onImportPlayer: () => void;
  onAddFile: () => void;
  onSelect: (id: string) => void;
  onRename: (skin: Skin) => void;
  onExport: (skin: Skin) => void;
  onRemove: (skin: Skin) => void;
}) {
  const anyBusy = busyAction !== null;
  return (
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
          aria-label={t("Spielername")}
          onChange={(event) => onPlayerNameChange(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") onImportPlayer();
          }}
          className="w-36 rounded-l-lg border border-line bg-base px-3 py-1.5 text-sm outline-none focus:border-accent"
        />
        <button
          type="button"
          title={t("Skin eines Spielers übernehmen")}
          disabled={playerName.trim() === "" || anyBusy}
          onClick={onImportPlayer}
          className="flex items-center gap-1.5 rounded-r-lg border border-l-0 border-line px-3 text-sm transition-colors hover:bg-panel-2 disabled:cursor-not-allowed disabled:opacity-40"
        >
          {busyAction === "import" ? <LoaderCircle size={14} className="animate-spin" /> : <UserSearch size={14} />}
          {t("Holen")}
        </button>
      </div>
      <button
        type="button"
        disabled={anyBusy}
        onClick={onAddFile}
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
            // The card's choice is a real button over the whole card; its actions sit above
            // it and show while the pointer or the focus is on the card.
            <div
              key={skin.id}
              data-testid="skin-card"
              data-skin-id={skin.id}
              data-selected={chosen ? "true" : "false"}
              className={`group relative animate-fade-up rounded-xl border p-3 transition-colors has-[[data-card-open]:focus-visible]:border-accent ${
                chosen ? "border-accent bg-accent/10" : "border-line hover:border-accent/40 hover:bg-panel-2"
              }`}
            >
              <button
                type="button"
                data-card-open=""
                aria-pressed={chosen}
                aria-label={skin.name}
                title={skin.name}
                onClick={() => onSelect(skin.id)}
                className="absolute inset-0 rounded-xl outline-none"
              />
              {profile?.skin?.libraryId === skin.id ? (
                <span className="pointer-events-none absolute left-2 top-2 rounded bg-emerald-500/20 px-1.5 py-0.5 text-[10px] font-semibold text-emerald-300">
                  {t("Aktiv")}
                </span>
              ) : null}
              <div className="flex h-28 items-center justify-center">
                <SkinFrontImage src={skin.dataUrl} variant={skin.variant} className="h-28 w-14" />
              </div>
              <p title={skin.name} className="truncate text-center font-medium">
                {skin.name}
              </p>
              <p className="text-center text-[11px] text-muted">{skin.variant === "slim" ? "Slim" : "Classic"}</p>
              <div className="absolute right-2 top-2 hidden flex-col rounded-lg bg-base/90 group-focus-within:flex group-hover:flex">
                <CardIconButton title={t("{name} umbenennen", { name: skin.name })} onClick={() => onRename(skin)}>
                  <Pencil size={13} />
                </CardIconButton>
                <CardIconButton title={t("{name} als PNG speichern", { name: skin.name })} onClick={() => onExport(skin)}>
                  <FileDown size={13} />
                </CardIconButton>
                <CardIconButton title={t("{name} löschen", { name: skin.name })} danger onClick={() => onRemove(skin)}>
                  <Trash2 size={13} />
                </CardIconButton>
              </div>
            </div>
          );
        })}
      </div>
    )}
  </section>
  );
}

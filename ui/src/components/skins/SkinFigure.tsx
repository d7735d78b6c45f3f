// The skins page's figure: the large preview (3D, else flat), its animation switch, the
// shown skin's name and model, and what the active account can do with it.
import { Check, LoaderCircle, Pause, Play, RotateCcw, Save } from "lucide-react";
import type { ReactNode } from "react";
import { t } from "../../i18n";
import { variantLine, type PreviewSource } from "../../lib/skins";
import type { Account, Skin, SkinProfile, SkinVariant } from "../../lib/types";
import { FlatSkinPreview, PreviewBoundary, SkinPreview } from "../SkinViews";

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

export function SkinFigure({
  preview,
  walking,
  onWalkingChange,
  selected,
  isCurrent,
  activeAccount,
  profile,
  busyAction,
  onChangeVariant,
  onApply,
  onSaveCurrent,
  onReset,
  onLogin,
}: {
  preview: PreviewSource;
  walking: boolean;
  onWalkingChange: (walking: boolean) => void;
  selected: Skin | null;
  isCurrent: boolean;
  activeAccount: Account | null;
  profile: SkinProfile | null;
  busyAction: string | null;
  onChangeVariant: (skin: Skin, variant: SkinVariant) => void;
  onApply: () => void;
  onSaveCurrent: () => void;
  onReset: () => void;
  onLogin: () => void;
}) {
  const anyBusy = busyAction !== null;
  return (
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
          onClick={() => onWalkingChange(!walking)}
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
            <p title={selected?.name ?? t("Aktueller Skin")} className="truncate font-semibold" data-testid="preview-name">
              {selected?.name ?? t("Aktueller Skin")}
            </p>
            <p className="text-sm text-muted" data-testid="preview-model">
              {variantLine(preview.variant)}
            </p>
          </div>
          {selected !== null ? (
            <VariantSwitch value={selected.variant} disabled={anyBusy} onChange={(variant) => onChangeVariant(selected, variant)} />
          ) : null}
        </div>
        {activeAccount !== null ? (
          <>
            <button
              type="button"
              data-testid="apply-skin"
              disabled={selected === null || isCurrent || anyBusy || profile === null}
              onClick={onApply}
              className="flex w-full items-center justify-center gap-2 rounded-xl bg-accent py-2.5 font-semibold text-white transition-colors hover:bg-accent-soft disabled:cursor-not-allowed disabled:opacity-40 disabled:hover:bg-accent"
            >
              {busyAction === "apply" ? <LoaderCircle size={16} className="animate-spin" /> : <Check size={16} />}
              {isCurrent ? t("Ist dein aktueller Skin") : t("Für {name} übernehmen", { name: activeAccount.username })}
            </button>
            <div className="flex gap-2">
              <SmallActionButton disabled={!profile?.skin || anyBusy} onClick={onSaveCurrent} icon={<Save size={14} />}>
                {t("Aktuellen speichern")}
              </SmallActionButton>
              <SmallActionButton disabled={!profile?.skin || anyBusy} onClick={onReset} icon={<RotateCcw size={14} />}>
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
  );
}

// Chooses the Minecraft version, the mod loader and the loader version. The caller
// owns the value; the picker loads the lists and fills in sensible defaults.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { ChevronDown, LoaderCircle } from "lucide-react";
import { t } from "../i18n";
import { api } from "../lib/api";
import { loaderLabel, loaderOptions } from "../lib/loaders";
import { useCommandResult } from "../lib/commandResult";
import {
  defaultLoaderVersion,
  defaultMinecraftVersion,
  isChoiceValid,
  keepsStoredChoice,
  needsLoaderVersions,
  versionOptions,
  type VersionChoice,
} from "../lib/versionPicker";

const fieldShape = "flex h-[42px] w-full items-center rounded-lg border border-line bg-base px-3 text-sm";

function LoadingField() {
  return (
    <div className={`${fieldShape} gap-2 text-muted`}>
      <LoaderCircle size={15} className="animate-spin" />
      {t("Lädt …")}
    </div>
  );
}

function Select({
  value,
  onChange,
  label,
  children,
}: {
  value: string;
  onChange: (value: string) => void;
  label: string;
  children: ReactNode;
}) {
  return (
    <div className="relative">
      <select
        aria-label={label}
        value={value}
        onChange={(event) => onChange(event.target.value)}
        className={`${fieldShape} cursor-pointer appearance-none pr-9 text-zinc-100 outline-none transition-colors focus:border-accent`}
      >
        {children}
      </select>
      <ChevronDown size={16} className="pointer-events-none absolute top-1/2 right-3 -translate-y-1/2 text-muted" />
    </div>
  );
}

export function VersionLoaderPicker({
  value,
  stored = null,
  onChange,
  onValidChange,
}: {
  value: VersionChoice;
  /** The choice an instance has stored; it stays valid when the loader versions cannot be loaded. */
  stored?: VersionChoice | null;
  onChange: (value: VersionChoice) => void;
  onValidChange?: (valid: boolean) => void;
}) {
  const [snapshots, setSnapshots] = useState(false);
  // One error line for both lists; either list arriving clears it.
  const [error, setError] = useState<string | null>(null);
  // A click on the loader already chosen asks for its list again.
  const [loaderRequest, setLoaderRequest] = useState(0);

  // Answers arrive later; they must build on the value as it is then.
  const latest = useRef({ value, onChange, onValidChange });
  latest.current = { value, onChange, onValidChange };

  const versionList = useCommandResult(() => api.minecraftVersions(snapshots), [snapshots], {
    keep: true,
    onValue: (list) => {
      setError(null);
      const { value: now, onChange: report } = latest.current;
      const first = defaultMinecraftVersion(list);
      if (now.mcVersion === "" && first !== null) report({ ...now, mcVersion: first });
    },
    onError: setError,
  });
  const versions = versionList.value ?? [];
  const versionsLoading = versionList.loading;

  const { loader, mcVersion } = value;
  const needsList = needsLoaderVersions({ loader, mcVersion, loaderVersion: null });
  // A change of loader or game version makes a request's answer worthless.
  const loaderVersions = useCommandResult(needsList ? () => api.loaderVersions(loader, mcVersion) : null, [loader, mcVersion, loaderRequest], {
    keep: true,
    onValue: (list) => {
      setError(null);
      const { value: now, onChange: report } = latest.current;
      const chosen = defaultLoaderVersion(list, now.loaderVersion);
      if (chosen !== now.loaderVersion) report({ ...now, loaderVersion: chosen });
    },
    onError: setError,
  });
  const loaderLoading = loaderVersions.loading;
  const storedKept = keepsStoredChoice(value, stored, loaderVersions.error !== null);
  // Without the list, the stored loader version is the one entry.
  const loaderList = loaderVersions.value ?? (storedKept ? [{ id: value.loaderVersion ?? "", stable: false }] : []);
  useEffect(() => {
    // A game version with a loader that needs no list has its loader step done: an
    // earlier list's failure no longer applies.
    if (!needsList && mcVersion !== "") setError(null);
  }, [loader, mcVersion, loaderRequest]);

  const valid = storedKept || isChoiceValid(value, loaderLoading, loaderList);
  // Told before the browser paints, so the owner's button never shows a stale state for a frame.
  useLayoutEffect(() => {
    latest.current.onValidChange?.(valid);
  }, [valid]);

  const loaderName = loaderLabel(loader);
  let loaderField: ReactNode;
  if (loader === "vanilla") {
    loaderField = <div className={`${fieldShape} text-muted`}>{t("Nicht benötigt")}</div>;
  } else if (loaderLoading || (mcVersion === "" && versionsLoading)) {
    loaderField = <LoadingField />;
  } else if (mcVersion === "") {
    loaderField = <div className={`${fieldShape} text-muted`}>–</div>;
  } else if (loaderList.length === 0) {
    loaderField = (
      <div className={`${fieldShape} border-amber-500/30 bg-amber-500/10 text-amber-200`}>
        {t("Für {version} nicht verfügbar", { version: mcVersion })}
      </div>
    );
  } else {
    loaderField = (
      <Select
        label={t("{loader}-Version", { loader: loaderName })}
        value={value.loaderVersion ?? ""}
        onChange={(loaderVersion) => onChange({ ...value, loaderVersion })}
      >
        {value.loaderVersion === null ? <option value="" disabled hidden /> : null}
        {loaderList.map((entry) => (
          <option key={entry.id} value={entry.id}>
            {entry.stable ? `${entry.id} ★` : entry.id}
          </option>
        ))}
      </Select>
    );
  }

  return (
    <div data-testid="version-picker" className="flex flex-col gap-4">
      <div>
        <span className="mb-1.5 block text-sm text-zinc-300">{t("Mod-Loader")}</span>
        <div role="group" aria-label={t("Mod-Loader")} className="grid grid-cols-5 gap-2">
          {loaderOptions.map((option) => {
            const chosen = option.id === loader;
            return (
              <button
                key={option.id}
                type="button"
                aria-pressed={chosen}
                onClick={() => {
                  if (chosen) setLoaderRequest((n) => n + 1);
                  onChange({ ...value, loader: option.id, loaderVersion: null });
                }}
                className={`rounded-lg border px-2 py-2 text-sm font-medium transition-colors ${
                  chosen
                    ? "border-accent bg-accent/15 text-white"
                    : "border-line text-muted hover:border-zinc-600 hover:text-white"
                }`}
              >
                {option.label}
              </button>
            );
          })}
        </div>
      </div>
      <div className="grid grid-cols-2 gap-3">
        <div className="min-w-0">
          <div className="mb-1.5 flex h-5 items-center justify-between gap-2 text-sm">
            <span className="text-zinc-300">{t("Minecraft-Version")}</span>
            <label className="flex cursor-pointer items-center gap-1.5 text-xs text-muted hover:text-white">
              <input
                type="checkbox"
                checked={snapshots}
                onChange={(event) => setSnapshots(event.target.checked)}
                className="accent-violet-500"
              />
              {t("Snapshots")}
            </label>
          </div>
          {versionsLoading ? (
            <LoadingField />
          ) : (
            <Select
              label={t("Minecraft-Version")}
              value={mcVersion}
              onChange={(next) => onChange({ ...value, mcVersion: next })}
            >
              {versionOptions(versions, mcVersion).map((entry) => (
                <option key={entry.id} value={entry.id}>
                  {entry.snapshot ? `${entry.id} (${t("Snapshot")})` : entry.id}
                </option>
              ))}
            </Select>
          )}
        </div>
        <div className="min-w-0">
          <span className="mb-1.5 flex h-5 items-center text-sm text-zinc-300">
            {loader === "vanilla" ? t("Loader-Version") : t("{loader}-Version", { loader: loaderName })}
          </span>
          {loaderField}
        </div>
      </div>
      {error !== null ? (
        <p data-testid="picker-error" className="text-sm whitespace-pre-line text-red-400">
          {error}
        </p>
      ) : null}
    </div>
  );
}

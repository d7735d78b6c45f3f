// The settings of one instance, edited in a form of its own and saved all at once.
import { useEffect, useRef, useState } from "react";
import { Save, TriangleAlert } from "lucide-react";
import { t } from "../i18n";
import { api, openFileDialog } from "../lib/api";
import { errorText } from "../lib/format";
import {
  canSave,
  formFromInstance,
  javaPathFromField,
  memoryConflict,
  settingsToSave,
  sizeFromField,
  type SettingsForm,
} from "../lib/instanceSettings";
import { showError } from "../lib/live";
import type { Instance, JavaRuntime } from "../lib/types";
import { maxInstanceNameLength, type VersionChoice } from "../lib/versionPicker";
import { useMounted } from "../lib/mounted";
import { MemorySlider } from "../components/MemorySlider";
import { dialogInputStyle, FieldLabel, SettingsSection } from "../components/primitives";
import { VersionLoaderPicker } from "../components/VersionLoaderPicker";

const settingsInputStyle = `${dialogInputStyle} disabled:opacity-50`;

const savedMarkMs = 1500;

export function InstanceSettingsTab({
  instance,
  disabled,
  onSaved,
}: {
  instance: Instance;
  disabled: boolean;
  onSaved: () => Promise<void>;
}) {
  const [form, setForm] = useState<SettingsForm>(() => formFromInstance(instance));
  const [valid, setValid] = useState(true);
  const [saved, setSaved] = useState(false);
  const [runtimes, setRuntimes] = useState<JavaRuntime[]>([]);
  const mounted = useMounted();

  // Loaded again for another instance only; a reload of the same record keeps the edits.
  const loadedFor = useRef(instance.id);
  if (loadedFor.current !== instance.id) {
    loadedFor.current = instance.id;
    setForm(formFromInstance(instance));
  }

  useEffect(() => {
    api.installedJava().then(
      (list) => {
        if (mounted()) setRuntimes(list);
      },
      // Without the list there are simply no runtime buttons.
      () => {},
    );
  }, []);

  function change(fields: Partial<SettingsForm>) {
    setForm((current) => ({ ...current, ...fields }));
  }

  async function pickJava() {
    const path = await openFileDialog({ multiple: false, title: t("Java auswählen") }).catch((failure) => {
      showError(errorText(failure));
      return null;
    });
    if (typeof path === "string") change({ javaPath: path });
  }

  async function save() {
    try {
      await api.updateInstance(instance.id, settingsToSave(form));
    } catch (failure) {
      showError(errorText(failure));
      return;
    }
    await onSaved();
    if (!mounted()) return;
    setSaved(true);
    setTimeout(() => {
      if (mounted()) setSaved(false);
    }, savedMarkMs);
  }

  const choice: VersionChoice = { mcVersion: form.mcVersion, loader: form.loader, loaderVersion: form.loaderVersion };
  const stored: VersionChoice = { mcVersion: instance.mcVersion, loader: instance.loader, loaderVersion: instance.loaderVersion };
  const conflict = memoryConflict(form);
  const saveAllowed = canSave(form, { disabled, valid });

  return (
    <div data-testid="instance-settings" className="flex flex-col gap-5">
      {disabled ? (
        <div className="flex items-center gap-2.5 rounded-lg border border-amber-500/30 bg-amber-500/10 px-3 py-2.5 text-sm text-amber-200">
          <TriangleAlert size={16} className="shrink-0" />
          {t("Einstellungen können erst geändert werden, wenn das Spiel beendet ist.")}
        </div>
      ) : null}

      <SettingsSection title={t("Allgemein")}>
        <FieldLabel label={t("Name")}>
          <input
            value={form.name}
            maxLength={maxInstanceNameLength}
            onChange={(event) => change({ name: event.target.value })}
            className={settingsInputStyle}
          />
        </FieldLabel>
      </SettingsSection>

      <SettingsSection
        title={t("Version")}
        hint={t("Eine Änderung installiert die Instanz beim nächsten Start neu. Welten und Mods bleiben erhalten.")}
      >
        <VersionLoaderPicker value={choice} stored={stored} onChange={(next) => change(next)} onValidChange={setValid} />
      </SettingsSection>

      <SettingsSection title={t("Arbeitsspeicher")}>
        <MemorySlider label={t("Maximal")} name={t("Maximaler Arbeitsspeicher")} value={form.memoryMaxMb} onChange={(memoryMaxMb) => change({ memoryMaxMb })} />
        <MemorySlider label={t("Minimal")} name={t("Minimaler Arbeitsspeicher")} value={form.memoryMinMb} onChange={(memoryMinMb) => change({ memoryMinMb })} />
        {conflict ? (
          <p data-testid="memory-conflict" className="text-sm text-red-400">
            {t("Minimal darf nicht größer als Maximal sein.")}
          </p>
        ) : null}
      </SettingsSection>

      <SettingsSection title="Java">
        <FieldLabel label={t("Eigener Java-Pfad (leer = automatisch)")}>
          <div className="flex gap-2">
            <input
              value={form.javaPath ?? ""}
              placeholder={t("Automatisch passende Version")}
              onChange={(event) => change({ javaPath: javaPathFromField(event.target.value) })}
              className={`${settingsInputStyle} font-mono`}
            />
            <button
              type="button"
              onClick={() => void pickJava()}
              className="shrink-0 rounded-lg border border-line px-4 text-sm text-zinc-200 transition-colors hover:bg-panel-2"
            >
              {t("Durchsuchen")}
            </button>
          </div>
        </FieldLabel>
        {runtimes.length > 0 ? (
          <div data-testid="java-runtimes" className="flex flex-wrap gap-2">
            {runtimes.map((runtime) => (
              <button
                key={runtime.path}
                type="button"
                title={runtime.path}
                onClick={() => change({ javaPath: runtime.path })}
                className="rounded-md border border-line px-2 py-1 text-xs text-muted transition-colors hover:border-accent/50 hover:text-white"
              >
                Java {runtime.major}
              </button>
            ))}
          </div>
        ) : null}
        <FieldLabel label={t("Zusätzliche JVM-Argumente")}>
          <input
            value={form.jvmArgs}
            placeholder="-XX:+UseG1GC"
            onChange={(event) => change({ jvmArgs: event.target.value })}
            className={`${settingsInputStyle} font-mono`}
          />
        </FieldLabel>
      </SettingsSection>

      <SettingsSection title={t("Fenster")}>
        <div className="grid grid-cols-2 gap-3">
          <FieldLabel label={t("Breite")}>
            <input
              type="number"
              min={320}
              value={form.width ?? ""}
              placeholder={t("Standard")}
              onChange={(event) => change({ width: sizeFromField(event.target.value) })}
              className={settingsInputStyle}
            />
          </FieldLabel>
          <FieldLabel label={t("Höhe")}>
            <input
              type="number"
              min={240}
              value={form.height ?? ""}
              placeholder={t("Standard")}
              onChange={(event) => change({ height: sizeFromField(event.target.value) })}
              className={settingsInputStyle}
            />
          </FieldLabel>
        </div>
      </SettingsSection>

      {/* Stays at the bottom of the tab's scroll area, in sight however long the form. */}
      <div className="sticky bottom-0 flex justify-end border-t border-line bg-base py-3">
        <button
          type="button"
          disabled={!saveAllowed}
          onClick={() => void save()}
          className="inline-flex items-center gap-2 rounded-xl bg-accent px-5 py-2.5 font-semibold text-white shadow-lg shadow-accent/20 transition-colors enabled:hover:bg-accent-soft disabled:cursor-not-allowed disabled:opacity-40"
        >
          <Save size={17} />
          {saved ? t("Gespeichert") : t("Speichern")}
        </button>
      </div>
    </div>
  );
}

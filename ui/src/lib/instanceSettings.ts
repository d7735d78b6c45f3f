// The instance settings form without DOM: loading it from an instance, reading its
// fields, when it may be saved, and what is sent.
import type { Instance, InstanceSettings } from "./types";

export type SettingsForm = InstanceSettings;

export function formFromInstance(instance: Instance): SettingsForm {
  return {
    name: instance.name,
    mcVersion: instance.mcVersion,
    loader: instance.loader,
    loaderVersion: instance.loaderVersion,
    javaPath: instance.javaPath,
    memoryMinMb: instance.memoryMinMb,
    memoryMaxMb: instance.memoryMaxMb,
    jvmArgs: instance.jvmArgs,
    width: instance.width,
    height: instance.height,
  };
}

export function memoryConflict(form: SettingsForm): boolean {
  return form.memoryMinMb > form.memoryMaxMb;
}

/** Saving waits for a stopped game, a complete version choice and a sound memory range. */
export function canSave(form: SettingsForm, { disabled, valid }: { disabled: boolean; valid: boolean }): boolean {
  return !disabled && valid && !memoryConflict(form);
}

/** An empty Java path field means: choose a runtime automatically. */
export function javaPathFromField(text: string): string | null {
  return text === "" ? null : text;
}

/**
 * A window size field: empty means the game's default. Anything else is passed on as
 * the number typed; the back end refuses what is not a whole number.
 */
export function sizeFromField(text: string): number | null {
  return text.trim() === "" ? null : Number(text);
}

/** The ten settings as they are sent; a vanilla instance has no loader version. */
export function settingsToSave(form: SettingsForm): InstanceSettings {
  return {
    name: form.name,
    mcVersion: form.mcVersion,
    loader: form.loader,
    loaderVersion: form.loader === "vanilla" ? null : form.loaderVersion,
    javaPath: form.javaPath,
    memoryMinMb: form.memoryMinMb,
    memoryMaxMb: form.memoryMaxMb,
    jvmArgs: form.jvmArgs,
    width: form.width,
    height: form.height,
  };
}

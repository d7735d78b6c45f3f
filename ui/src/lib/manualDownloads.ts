// What the manual downloads window derives from the list of blocked batches.
import type { DialogOptions } from "./bridge";
import { isWebAddress } from "./richText";
import type { BlockedBatch, BlockedFile } from "./types";

/** The batches that still list files, in the order the back end sent them. */
export function shownBatches(batches: readonly BlockedBatch[]): BlockedBatch[] {
  return batches.filter((batch) => batch.files.length > 0);
}

/** Files not yet resolved, over every batch given. */
export function pendingFiles(batches: readonly BlockedBatch[]): number {
  let pending = 0;
  for (const batch of batches) for (const file of batch.files) if (!file.resolved) pending += 1;
  return pending;
}

/** A batch's resolved files and all its files. */
export function batchProgress(batch: BlockedBatch): { done: number; total: number } {
  return { done: batch.files.filter((file) => file.resolved).length, total: batch.files.length };
}

export function hasOpenFile(batch: BlockedBatch): boolean {
  return batch.files.some((file) => !file.resolved);
}

/** The open dialog for picking a downloaded file by hand: named after the file, jar or zip. */
export function pickDialogOptions(file: BlockedFile): DialogOptions {
  return {
    multiple: false,
    title: file.fileName,
    filters: [{ name: file.fileName, extensions: ["jar", "zip"] }],
  };
}

/** The file's page on the platform when it is a web address; nothing else leaves the window. */
export function downloadPageUrl(file: BlockedFile): string | null {
  return isWebAddress(file.pageUrl) ? file.pageUrl : null;
}

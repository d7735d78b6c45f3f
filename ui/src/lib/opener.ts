// Addresses and folders handed to the desktop's browser, mail program or file manager.
// Where the desktop cannot open one (no browser set up, no file manager), the page says
// so and shows the address or path to copy, so the user can still open it by hand.
import { openUrl, revealInFolder } from "./api";
import { errorText } from "./format";
import { createStore } from "./store";

export interface FailedOpen {
  /** Tells one failure from the next. */
  id: number;
  /** "address" for a web or mail address, "folder" for a file or folder shown in the file manager. */
  kind: "address" | "folder";
  /** What could not be opened, as the user would copy it. */
  target: string;
  /** The system's reason, as the back end gave it. */
  reason: string;
}

/** The last hand-over the desktop refused, until the user closes its dialog. */
export const failedOpen = createStore<FailedOpen | null>(null);

let failures = 0;

async function handOver(kind: FailedOpen["kind"], target: string, open: () => Promise<unknown>): Promise<boolean> {
  try {
    await open();
    return true;
  } catch (failure) {
    failedOpen.set({ id: ++failures, kind, target, reason: errorText(failure) });
    return false;
  }
}

/** Opens a web or mail address outside the window; false (and the dialog shown) when that failed. */
export function openOutside(url: string): Promise<boolean> {
  return handOver("address", url, () => openUrl(url));
}

/** Shows a file or folder in the file manager; false (and the dialog shown) when that failed. */
export function revealOutside(path: string): Promise<boolean> {
  return handOver("folder", path, () => revealInFolder(path));
}

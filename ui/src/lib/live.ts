// The live store: what the back end's events say about each instance, plus the error
// banner, the info toast and the pending manual downloads. One per page load.
// Components read it through the hooks below; change notices are batched to one round
// per animation frame, so a burst of game output re-renders at most once per frame.
// New output lines have a counter of their own: they re-render the consoles, not every
// view of an instance's state.
import { translateBackendText } from "../i18n";
import { alreadyRunningText, api, instanceBusyText, listenEvent, listenEventBatch } from "./api";
import { errorText } from "./format";
import { createStore, useStore } from "./store";
import type { BlockedBatch, GameState, InstallStep, LogLine } from "./types";

interface LiveRecord {
  state: GameState;
  exitCode: number | null;
  error: string | null;
  progress: InstallStep | null;
  logs: LogLine[];
}

interface GameLogPayload extends LogLine {
  instanceId: string;
}

interface GameStatePayload {
  instanceId: string;
  state: GameState;
  exitCode: number | null;
  error: string | null;
}

interface InstallProgressPayload extends InstallStep {
  instanceId: string;
}

/** The most output lines kept per instance. */
export const maxLogLines = 20000;

const infoToastMs = 6000;

const defaultRecord: LiveRecord = Object.freeze({
  state: "stopped",
  exitCode: null,
  error: null,
  progress: null,
  logs: Object.freeze([]) as unknown as LogLine[],
});

const records = new Map<string, LiveRecord>();
// Counts the "game-state" events per instance, so an action can tell whether the back
// end reported anything while its call was pending.
const stateEvents = new Map<string, number>();
let errorBanner: string | null = null;
let infoToast: string | null = null;
let infoLook: ToastLook = "success";
let infoTimer: ReturnType<typeof setTimeout> | null = null;
let blockedBatches: BlockedBatch[] = [];
const instancesChangedListeners = new Set<() => void>();
const gameStoppedListeners = new Set<(instanceId: string) => void>();
let started = false;

function nextFrame(callback: () => void) {
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => callback());
  else setTimeout(callback, 16);
}

// The change counter: every change counts at once, the subscribers hear of them once per frame.
const liveRevision = createStore(0, nextFrame);

/** Counts a change at once and notifies every subscriber once at the next frame. */
function notifyLiveChange() {
  liveRevision.set(liveRevision.get() + 1);
}

/** Calls the callback once per notification round; returns the function that stops it. */
export const subscribeLiveChanges = liveRevision.subscribe;

// Counts the batches of output lines; a console's subscribers hear of them once per frame.
const logRevision = createStore(0, nextFrame);

function writableRecord(instanceId: string): LiveRecord {
  let record = records.get(instanceId);
  if (!record) {
    record = { ...defaultRecord, logs: [] };
    records.set(instanceId, record);
  }
  return record;
}

function updateRecord(instanceId: string, fields: Partial<LiveRecord>) {
  records.set(instanceId, { ...writableRecord(instanceId), ...fields });
  notifyLiveChange();
}

/**
 * Appends a batch of output lines (as the shell delivers them at once) with one count on
 * the output counter. The record stays the same object: its list grows in place.
 */
function appendLogs(batch: GameLogPayload[]) {
  const touched = new Set<string>();
  for (const { instanceId, line, level, stream } of batch) {
    // The list grows in place: copying 20000 lines per output line would not keep up
    // with a chatty game.
    writableRecord(instanceId).logs.push({ line, level, stream });
    touched.add(instanceId);
  }
  for (const instanceId of touched) {
    const { logs } = writableRecord(instanceId);
    // Dropped once per batch, not once per line: a batch of thousands of lines
    // into a full list moves the list once.
    if (logs.length > maxLogLines) logs.splice(0, logs.length - maxLogLines);
  }
  if (touched.size > 0) logRevision.set(logRevision.get() + 1);
}

function applyGameState({ instanceId, state, exitCode, error }: GameStatePayload) {
  stateEvents.set(instanceId, (stateEvents.get(instanceId) ?? 0) + 1);
  const fields: Partial<LiveRecord> = { state, exitCode: exitCode ?? null, error: error ?? null };
  if (state === "installing") {
    fields.logs = [];
    fields.progress = null;
  } else if (state === "running" || state === "stopped") {
    fields.progress = null;
  }
  updateRecord(instanceId, fields);
  if (typeof error === "string" && error !== "") showError(translateBackendText(error));
  if (state === "stopped") for (const listener of [...gameStoppedListeners]) listener(instanceId);
}

/** Subscribes to the back end's events once per page load and reads the busy state. */
export async function startLiveEvents() {
  if (started) return;
  started = true;
  await listenEventBatch<GameLogPayload>("game-log", appendLogs);
  await listenEvent<GameStatePayload>("game-state", (event) => applyGameState(event.payload));
  await listenEvent<InstallProgressPayload>("install-progress", ({ payload }) =>
    updateRecord(payload.instanceId, { progress: { stage: payload.stage, done: payload.done, total: payload.total } }),
  );
  await listenEvent<BlockedBatch[]>("blocked-files", (event) => {
    blockedBatches = event.payload;
    notifyLiveChange();
  });
  await listenEvent("instances-changed", () => {
    for (const listener of [...instancesChangedListeners]) listener();
  });
  // Whatever runs or installs right now is shown as running until its next event.
  for (const instanceId of await api.busyInstances()) updateRecord(instanceId, { state: "running" });
  blockedBatches = await api.blockedList();
  notifyLiveChange();
}

export function showError(text: string | null) {
  errorBanner = text;
  notifyLiveChange();
}

/** The info toast's look: the check of something done, or the sign of something left to do. */
export type ToastLook = "success" | "warning";

export function showInfo(text: string | null, look: ToastLook = "success") {
  infoToast = text;
  infoLook = look;
  if (infoTimer !== null) {
    clearTimeout(infoTimer);
    infoTimer = null;
  }
  if (text !== null) {
    infoTimer = setTimeout(() => showInfo(null), infoToastMs);
  }
  notifyLiveChange();
}

/**
 * Undoes the optimistic mark of an action the back end refused because the instance
 * is busy: that refusal comes without an event, and the game it refers to is still
 * there. Output that arrived meanwhile is kept after the earlier lines; a state
 * reported meanwhile stands.
 */
function restoreBusyRecord(instanceId: string, before: LiveRecord, eventsBefore: number, markedLogs: LogLine[]) {
  const now = writableRecord(instanceId);
  const fields: Partial<LiveRecord> = {};
  if (now.logs === markedLogs && before.logs !== markedLogs) {
    const logs = [...before.logs, ...markedLogs];
    if (logs.length > maxLogLines) logs.splice(0, logs.length - maxLogLines);
    fields.logs = logs;
  }
  if ((stateEvents.get(instanceId) ?? 0) === eventsBefore) {
    // The back end says the instance is busy even where this page thought it stopped.
    fields.state = before.state === "stopped" ? "running" : before.state;
    fields.exitCode = before.exitCode;
    fields.error = before.error;
    fields.progress = before.progress;
  }
  updateRecord(instanceId, fields);
}

/** Starts an instance; the back end's events drive the record from here on. */
export async function startInstance(instanceId: string, join: string | null = null) {
  const before = readLiveState(instanceId);
  const eventsBefore = stateEvents.get(instanceId) ?? 0;
  const logs: LogLine[] = [];
  updateRecord(instanceId, { state: "installing", error: null, logs, progress: null });
  try {
    await api.launch(instanceId, join);
  } catch (failure) {
    if (failure === alreadyRunningText) restoreBusyRecord(instanceId, before, eventsBefore, logs);
    else updateRecord(instanceId, { state: "stopped", progress: null });
    showError(errorText(failure));
  }
}

/** Installs or repairs an instance without starting it. */
export async function runInstanceInstall(instanceId: string, onDone?: () => void) {
  const before = readLiveState(instanceId);
  const eventsBefore = stateEvents.get(instanceId) ?? 0;
  updateRecord(instanceId, { state: "installing", error: null, progress: null });
  let refusedAsBusy = false;
  try {
    await api.installInstance(instanceId);
  } catch (failure) {
    refusedAsBusy = failure === instanceBusyText;
    showError(errorText(failure));
  }
  if (refusedAsBusy) restoreBusyRecord(instanceId, before, eventsBefore, before.logs);
  else updateRecord(instanceId, { state: "stopped", progress: null });
  onDone?.();
}

/** Asks the back end to end the game; the record follows its "stopped" event. */
export async function stopInstance(instanceId: string) {
  try {
    await api.kill(instanceId);
  } catch (failure) {
    showError(errorText(failure));
  }
}

export function onInstancesChanged(callback: () => void) {
  instancesChangedListeners.add(callback);
  return () => {
    instancesChangedListeners.delete(callback);
  };
}

export function onGameStopped(callback: (instanceId: string) => void) {
  gameStoppedListeners.add(callback);
  return () => {
    gameStoppedListeners.delete(callback);
  };
}

export function readLiveState(instanceId: string): LiveRecord {
  return records.get(instanceId) ?? defaultRecord;
}

export function readLiveRevision(): number {
  return liveRevision.get();
}

export function readErrorBanner(): string | null {
  return errorBanner;
}

export function readInfoToast(): string | null {
  return infoToast;
}

export function readInfoLook(): ToastLook {
  return infoLook;
}

export function readBlockedBatches(): BlockedBatch[] {
  return blockedBatches;
}

export function useLiveState(instanceId: string | null): LiveRecord {
  return useStore(liveRevision, () => (instanceId === null ? defaultRecord : readLiveState(instanceId)));
}

export function useErrorBanner() {
  return useStore(liveRevision, readErrorBanner);
}

export function useInfoToast() {
  return useStore(liveRevision, readInfoToast);
}

export function useInfoLook() {
  return useStore(liveRevision, readInfoLook);
}

export function useBlockedBatches() {
  return useStore(liveRevision, readBlockedBatches);
}

export function useLiveRevision() {
  return useStore(liveRevision, readLiveRevision);
}

export function readLogRevision(): number {
  return logRevision.get();
}

/** The output counter: changes with every batch of new output lines, in any instance. */
export function useLogRevision() {
  return useStore(logRevision, readLogRevision);
}

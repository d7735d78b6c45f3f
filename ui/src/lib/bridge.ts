// The page side of the desktop shell: every call into the shell and every event out
// of it passes through this module.
//
// In the real window the shell provides the script message handler "quarrytide". A
// call is posted as JSON {id, cmd, args}. The shell hands answers and events over in
// deliveries of data, one at a time, and passes each answer on to
// window.__QUARRYTIDE__.resolve(id, ok, value) and the events, in order and in bursts,
// to window.__QUARRYTIDE__.events([[name, payload], ...]). The page keeps
// its own table of event handlers and dispatches each delivered event by name. A
// handler may take the events in batches instead (`listenEventBatch`): it is called
// once for each run of consecutive events of its name in a delivery, so a flood of
// game output costs one call per frame, not one per line.
//
// In a plain browser (browser tests) there is no message handler; a scripted bridge
// injected as window.__QUARRYTIDE_TEST_BRIDGE__ takes its place:
//   invoke(cmd, args) -> Promise of the result (rejecting with the error text)
//   listen(name, handler) -> an unlisten function (or a promise of one), or nothing;
//                            the bridge calls handler(payload) for each event it plays
//   expose(hooks)         -> optional; receives page functions the tests may drive

interface ShellEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

type EventHandler<T = unknown> = (event: ShellEvent<T>) => void;
type BatchHandler<T = unknown> = (payloads: T[]) => void;
type Unlisten = () => Promise<void>;

interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface DialogOptions {
  multiple?: boolean;
  directory?: boolean;
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

interface TestBridge {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(name: string, handler: (payload: unknown) => void): unknown;
  expose?(hooks: Record<string, unknown>): void;
}

interface ShellCallbacks {
  resolve(id: number, ok: boolean, value: unknown): void;
  events(list: Array<[string, unknown]>): void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { quarrytide?: { postMessage(message: string): void } } };
    __QUARRYTIDE__?: ShellCallbacks;
    __QUARRYTIDE_TEST_BRIDGE__?: TestBridge;
  }
}

interface Pending {
  resolve(value: unknown): void;
  reject(reason: unknown): void;
}

interface Registration {
  handler: EventHandler | null;
  batch: BatchHandler | null;
  eventId: number | null;
}

const pending = new Map<number, Pending>();
let nextCallId = 1;
// event name -> handler id -> registration
const handlers = new Map<string, Map<number, Registration>>();
let nextHandlerId = 1;

function pageWindow(): Window | undefined {
  return typeof window === "undefined" ? undefined : window;
}

function nativeHandler() {
  return pageWindow()?.webkit?.messageHandlers?.quarrytide;
}

function testBridge(): TestBridge | undefined {
  return nativeHandler() ? undefined : pageWindow()?.__QUARRYTIDE_TEST_BRIDGE__;
}

function settle(id: number, ok: boolean, value: unknown) {
  const call = pending.get(id);
  if (!call) return;
  pending.delete(id);
  if (ok) call.resolve(value);
  else call.reject(value);
}

function deliver(list: Array<[string, unknown]>) {
  for (let start = 0; start < list.length; ) {
    const name = list[start][0];
    let end = start + 1;
    while (end < list.length && list[end][0] === name) end++;
    const table = handlers.get(name);
    if (table) {
      // A handler may unsubscribe others; walk a snapshot. Batch handlers take the
      // whole run at once, the others each event in turn.
      let payloads: unknown[] | null = null;
      for (const [, registration] of [...table]) {
        if (!registration.batch) continue;
        payloads ??= list.slice(start, end).map(([, payload]) => payload);
        try {
          registration.batch(payloads);
        } catch (error) {
          console.error(error);
        }
      }
      for (let i = start; i < end; i++) {
        for (const [, registration] of [...table]) {
          if (!registration.handler) continue;
          try {
            registration.handler({ event: name, id: registration.eventId ?? -1, payload: list[i][1] });
          } catch (error) {
            // One failing handler must not keep the event from the others.
            console.error(error);
          }
        }
      }
    }
    start = end;
  }
}

const win = pageWindow();
if (win) win.__QUARRYTIDE__ = { resolve: settle, events: deliver };

/** Calls a back-end command or a built-in shell command; rejects with the failure value. */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const native = nativeHandler();
  if (native) {
    return new Promise<T>((resolve, reject) => {
      const id = nextCallId++;
      pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
      try {
        native.postMessage(JSON.stringify({ id, cmd, args }));
      } catch (error) {
        pending.delete(id);
        reject(error instanceof Error ? error.message : String(error));
      }
    });
  }
  const scripted = testBridge();
  if (scripted) return Promise.resolve(scripted.invoke(cmd, args)) as Promise<T>;
  return Promise.reject(new Error("QUARRYTIDE shell bridge not available"));
}

/** Subscribes to a shell event; resolves with the function that ends the subscription. */
export function listenEvent<T = unknown>(name: string, handler: EventHandler<T>): Promise<Unlisten> {
  return subscribe(name, { handler: handler as EventHandler, batch: null, eventId: null });
}

/**
 * Subscribes to a shell event in batches: the handler gets the payloads of each run
 * of consecutive events of that name the shell delivers at once, in order (never an
 * empty list). Resolves with the function that ends the subscription.
 */
export function listenEventBatch<T = unknown>(name: string, handler: BatchHandler<T>): Promise<Unlisten> {
  return subscribe(name, { handler: null, batch: handler as BatchHandler, eventId: null });
}

async function subscribe(name: string, registration: Registration): Promise<Unlisten> {
  const scripted = testBridge();
  if (scripted) {
    const stop = await scripted.listen(name, (payload) => {
      if (registration.batch) registration.batch([payload]);
      else registration.handler?.({ event: name, id: -1, payload });
    });
    let done = false;
    return async () => {
      if (done) return;
      done = true;
      if (typeof stop === "function") await stop();
    };
  }

  const handlerId = nextHandlerId++;
  let table = handlers.get(name);
  if (!table) {
    table = new Map();
    handlers.set(name, table);
  }
  table.set(handlerId, registration);

  let eventId: number;
  try {
    eventId = await invoke<number>("plugin:event|listen", { event: name, handler: handlerId });
  } catch (error) {
    table.delete(handlerId);
    throw error;
  }
  registration.eventId = eventId;

  let done = false;
  return async () => {
    if (done) return;
    done = true;
    handlers.get(name)?.delete(handlerId);
    await invoke("plugin:event|unlisten", { event: name, eventId });
  };
}

/** Native open dialog: null when cancelled, else a path (or a list with options.multiple). */
export function openDialog(options: DialogOptions = {}): Promise<string | string[] | null> {
  return invoke("plugin:dialog|open", { options });
}

/** Native save dialog: null when cancelled, else the chosen path. */
export function saveDialog(options: DialogOptions = {}): Promise<string | null> {
  return invoke("plugin:dialog|save", { options });
}

/** Opens an address in the system's browser or mail program. */
export function openUrl(url: string): Promise<void> {
  return invoke("plugin:opener|open_url", { url });
}

/** Shows a file selected in the system's file manager. */
export function revealItemInDir(path: string): Promise<unknown> {
  return invoke("plugin:opener|reveal_item_in_dir", { path });
}

/** Hands page functions to an injected scripted bridge; does nothing in the real window. */
export function exposeToTestBridge(hooks: Record<string, unknown>) {
  testBridge()?.expose?.(hooks);
}

// The answer of one back-end call that a view shows: asked when the view appears and
// again when what it asks for changes, with a loading mark and an error text. Only the
// newest request's answer is taken; one that arrives after a newer request started or
// after the view was left changes nothing.
import { useEffect, useRef, useState, useSyncExternalStore, type DependencyList } from "react";
import { errorText } from "./format";

export interface CommandState<T> {
  /** The newest answer taken; null before the first (and while asking again, unless kept). */
  value: T | null;
  loading: boolean;
  /** The text of the newest request's failure; null once a request starts or answers. */
  error: string | null;
}

export interface CommandOptions<T> {
  /** The last answer stays while a new request runs and when it fails. */
  keep?: boolean;
  /** With `keep`: a failure drops the last answer all the same. */
  dropOnError?: boolean;
  /** Called with each answer taken, after it is stored. */
  onValue?: (value: T) => void;
  /** Called with the text of each failure taken. */
  onError?: (text: string) => void;
}

/** A request that has nothing to ask: no value, not loading, no error. */
export type Load<T> = (() => Promise<T>) | null;

/** The request state of one view, without React: started, asked again, stopped. */
export function createCommandRun<T>(options: () => CommandOptions<T>, loading = false) {
  let state: CommandState<T> = { value: null, loading, error: null };
  let round = 0;
  let active = false;
  let load: Load<T> = null;
  const listeners = new Set<() => void>();

  function update(fields: Partial<CommandState<T>>) {
    state = { ...state, ...fields };
    for (const listener of [...listeners]) listener();
  }

  async function run(): Promise<void> {
    const mine = ++round;
    const asked = load;
    if (asked === null) {
      update({ value: null, loading: false, error: null });
      return;
    }
    update({ value: options().keep ? state.value : null, loading: true, error: null });
    let value: T;
    try {
      value = await asked();
    } catch (failure) {
      if (mine !== round) return;
      const text = errorText(failure);
      update({ ...(options().dropOnError ? { value: null } : {}), loading: false, error: text });
      options().onError?.(text);
      return;
    }
    if (mine !== round) return;
    update({ value, loading: false, error: null });
    options().onValue?.(value);
  }

  return {
    get: () => state,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    /** Asks with `next`; every earlier request's answer is dropped from now on. */
    start(next: Load<T>): Promise<void> {
      active = true;
      load = next;
      return run();
    },
    /** Asks again with the last request; does nothing while stopped. Settles with the request. */
    reload(): Promise<void> {
      return active ? run() : Promise.resolve();
    },
    /** Drops every answer still on its way; `reload` waits for the next `start`. */
    stop() {
      active = false;
      round++;
    },
    /** Puts a value in place of the answer (one that another call returned); no error stands. */
    replace(value: T | null) {
      update({ value, error: null });
    },
  };
}

export interface CommandResult<T> extends CommandState<T> {
  /** Asks again; settles when that request has answered or was dropped. */
  reload: () => Promise<void>;
  /** Puts a value in place of the answer; no error stands. */
  replace: (value: T | null) => void;
}

/**
 * Asks `load` when the calling view appears and whenever `deps` change (null: nothing to
 * ask), dropping the answers of earlier requests and those arriving after the view left.
 */
export function useCommandResult<T>(load: Load<T>, deps: DependencyList, options: CommandOptions<T> = {}): CommandResult<T> {
  const latest = useRef(options);
  latest.current = options;
  const [run] = useState(() => createCommandRun<T>(() => latest.current, load !== null));
  const state = useSyncExternalStore(run.subscribe, run.get, run.get);
  useEffect(() => {
    void run.start(load);
    return () => run.stop();
    // `deps` name what `load` asks for, as with useEffect.
  }, deps);
  return { ...state, reload: run.reload, replace: run.replace };
}

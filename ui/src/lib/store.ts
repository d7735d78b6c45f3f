// A value kept outside React, with subscribers; components read it through `useStore`.
import { useSyncExternalStore } from "react";

interface Store<T> {
  get(): T;
  set(value: T): void;
  /** Calls the listener after each change; returns the function that stops it. */
  subscribe(listener: () => void): () => void;
}

/**
 * A store holding `initial`. A change reaches the subscribers at once; with `schedule`,
 * once in the round it schedules, however many changes came before that round.
 */
export function createStore<T>(initial: T, schedule?: (round: () => void) => void): Store<T> {
  let value = initial;
  let roundPending = false;
  const listeners = new Set<() => void>();

  function notify() {
    // A listener may unsubscribe others; walk a snapshot.
    for (const listener of [...listeners]) listener();
  }

  return {
    get: () => value,
    set(next: T) {
      value = next;
      if (!schedule) {
        notify();
        return;
      }
      if (roundPending) return;
      roundPending = true;
      schedule(() => {
        roundPending = false;
        notify();
      });
    },
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

/** What `read` returns, read again after every notification of the store. */
export function useStore<T, S>(store: Store<T>, read: () => S): S {
  return useSyncExternalStore(store.subscribe, read, read);
}

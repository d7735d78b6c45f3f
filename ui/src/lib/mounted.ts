// Whether a view is still shown once an awaited call answers. A view that was closed or
// left while its call ran drops the answer: no state, no navigation, no next step.
import { useCallback, useEffect, useRef } from "react";

/** A stable function telling whether the calling component is still mounted. */
export function useMounted(): () => boolean {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return useCallback(() => mounted.current, []);
}

/**
 * Whether any view of one kind is shown, for work that outlives the view that started it
 * (an import keeps running when its page is left): a view of that kind shown again when
 * the answer comes takes it up; otherwise the answer is dropped.
 */
export function createPresence() {
  let shown = 0;
  return {
    /** Called by each view of the kind while it is mounted. */
    useShown() {
      useEffect(() => {
        shown++;
        return () => {
          shown--;
        };
      }, []);
    },
    shown: () => shown > 0,
  };
}

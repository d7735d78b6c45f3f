// Drawing an animated canvas at a bounded rate, and never while the page is hidden.
//
// Without a graphics processor the shell paints the window in software and marks the
// document's root with data-rendering="software". Every frame of a WebGL canvas is then
// rasterised by the processor and copied into the window, so an animation there draws
// fewer and smaller frames.

/** Whether the window is painted in software (the shell's mark on the root element). */
export function softwareRendering(): boolean {
  return typeof document !== "undefined" && document.documentElement.dataset.rendering === "software";
}

/**
 * Frames a second of an animation drawn in software: enough for a slow turn, and few
 * enough that a small WebGL figure stays within a fifth of a core (each frame costs the
 * window a repaint of its own besides the drawing).
 */
export const softwareFrameRate = 10;

// Half a frame of a 60 Hz display: a frame this close before a drawing is due counts as
// on time, so that a rate below the display's keeps its pace on average.
const halfFrameMs = 1000 / 120;
// The longest step a frame may take: the animation keeps time through slow frames, but
// a long stall does not make it leap.
const maxStepSeconds = 1;

/**
 * Calls `draw(seconds)` on animation frames, with the seconds since the frame drawn
 * before: on every frame when `rate` is null, else `rate` times a second on average.
 * Between drawings the page sleeps on a timer. Nothing is drawn while the document is
 * hidden (another tab, a minimised or covered window); the first frame after it shows
 * again counts no time, so the animation goes on where it stopped. Answers the function
 * that ends the loop.
 */
export function startFrameLoop(draw: (seconds: number) => void, rate: number | null): () => void {
  const interval = rate === null ? 0 : 1000 / rate;
  const hidden = () => document.visibilityState === "hidden";
  let running = true;
  let frame: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  // The time of the frame drawn last, and when the next drawing is due.
  let last: number | null = null;
  let due: number | null = null;

  const cancel = () => {
    if (frame !== null) cancelAnimationFrame(frame);
    if (timer !== null) clearTimeout(timer);
    frame = null;
    timer = null;
  };
  const tick = (now: number) => {
    frame = null;
    if (!running || hidden()) return;
    if (due !== null && now < due - halfFrameMs) {
      schedule();
      return;
    }
    const seconds = last === null ? 0 : Math.min(Math.max(0, now - last) / 1000, maxStepSeconds);
    last = now;
    // The pace is kept from when each drawing was due, not from when it came; after a
    // stall it starts afresh rather than catching up.
    due = due === null || now - due > interval ? now + interval : due + interval;
    draw(seconds);
    schedule();
  };
  const schedule = () => {
    if (!running || hidden()) return;
    const wait = due === null ? 0 : due - halfFrameMs - performance.now();
    if (wait <= 0) {
      frame = requestAnimationFrame(tick);
      return;
    }
    timer = setTimeout(() => {
      timer = null;
      if (running && !hidden()) frame = requestAnimationFrame(tick);
    }, wait);
  };
  const onVisibility = () => {
    cancel();
    last = null;
    due = null;
    schedule();
  };

  document.addEventListener("visibilitychange", onVisibility);
  schedule();
  return () => {
    running = false;
    cancel();
    document.removeEventListener("visibilitychange", onVisibility);
  };
}

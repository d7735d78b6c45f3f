import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startFrameLoop } from "../../src/lib/frameLoop";

// A document whose visibility the test switches; animation frames come every 16 ms.
function fakeDocument() {
  const listeners = new Set<() => void>();
  const doc = {
    visibilityState: "visible" as DocumentVisibilityState,
    addEventListener: (_: string, listener: () => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: () => void) => listeners.delete(listener),
    show(visible: boolean) {
      doc.visibilityState = visible ? "visible" : "hidden";
      for (const listener of [...listeners]) listener();
    },
    listeners,
  };
  return doc;
}

let doc: ReturnType<typeof fakeDocument>;

beforeEach(() => {
  // Node has no animation frames of its own; the fake clock replaces these.
  vi.stubGlobal("requestAnimationFrame", () => 0);
  vi.stubGlobal("cancelAnimationFrame", () => {});
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame", "performance"] });
  doc = fakeDocument();
  vi.stubGlobal("document", doc);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function record(rate: number | null) {
  const steps: number[] = [];
  const stop = startFrameLoop((seconds) => steps.push(seconds), rate);
  return { steps, stop };
}

describe("frame loop", () => {
  it("keeps a lower rate on average and moves the animation by the time that passed", () => {
    const { steps, stop } = record(18);
    vi.advanceTimersByTime(10_000);
    expect(steps.length).toBeGreaterThanOrEqual(178);
    expect(steps.length).toBeLessThanOrEqual(181);
    const total = steps.reduce((sum, s) => sum + s, 0);
    expect(total).toBeGreaterThan(9.8);
    expect(total).toBeLessThanOrEqual(10);
    stop();
  });

  it("draws on every frame without a rate", () => {
    const { steps, stop } = record(null);
    vi.advanceTimersByTime(1000);
    expect(steps.length).toBeGreaterThanOrEqual(60);
    stop();
  });

  it("draws nothing while hidden and goes on where it stopped once shown", () => {
    const { steps, stop } = record(18);
    vi.advanceTimersByTime(1000);
    doc.show(false);
    const drawn = steps.length;
    vi.advanceTimersByTime(5000);
    expect(steps.length).toBe(drawn);
    doc.show(true);
    vi.advanceTimersByTime(500);
    // The first frame after the pause takes no time: the figure does not leap.
    expect(steps[drawn]).toBe(0);
    expect(Math.max(...steps.slice(drawn))).toBeLessThan(0.1);
    stop();
  });

  it("ends for good when stopped, whatever the visibility does afterwards", () => {
    const { steps, stop } = record(18);
    vi.advanceTimersByTime(200);
    stop();
    expect(doc.listeners.size).toBe(0);
    const drawn = steps.length;
    doc.show(true);
    vi.advanceTimersByTime(2000);
    expect(steps.length).toBe(drawn);
  });
});

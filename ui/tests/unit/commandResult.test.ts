import { describe, expect, it } from "vitest";
import { createCommandRun, type CommandOptions } from "../../src/lib/commandResult";

/** A call whose answer the test gives when it wants. */
function pending<T>() {
  let answer!: (value: T) => void;
  let fail!: (failure: unknown) => void;
  const promise = new Promise<T>((resolve, reject) => {
    answer = resolve;
    fail = reject;
  });
  return { load: () => promise, answer, fail };
}

function setup(options: CommandOptions<string> = {}) {
  const taken: string[] = [];
  const failures: string[] = [];
  const run = createCommandRun<string>(() => ({
    ...options,
    onValue: (value) => taken.push(value),
    onError: (text) => failures.push(text),
  }));
  let notified = 0;
  run.subscribe(() => notified++);
  return { run, taken, failures, notified: () => notified };
}

describe("createCommandRun", () => {
  it("marks loading, then stores the answer", async () => {
    const { run, taken } = setup();
    const call = pending<string>();
    const done = run.start(call.load);
    expect(run.get()).toEqual({ value: null, loading: true, error: null });
    call.answer("list");
    await done;
    expect(run.get()).toEqual({ value: "list", loading: false, error: null });
    expect(taken).toEqual(["list"]);
  });

  it.each([
    ["after the view was left", (run: ReturnType<typeof setup>["run"]) => run.stop()],
    ["after a newer request started", (run: ReturnType<typeof setup>["run"]) => void run.start(() => new Promise<string>(() => {}))],
  ])("drops an answer and a failure arriving %s", async (_when, leave) => {
    for (const settleWith of ["answer", "fail"] as const) {
      const { run, taken, failures, notified } = setup();
      const call = pending<string>();
      const done = run.start(call.load);
      leave(run);
      const before = { state: run.get(), notified: notified() };
      if (settleWith === "answer") call.answer("late");
      else call.fail(new Error("late"));
      await done;
      expect(run.get()).toBe(before.state);
      expect(notified()).toBe(before.notified);
      expect(taken).toEqual([]);
      expect(failures).toEqual([]);
    }
  });

  it("shows the failure's text; the next request clears it", async () => {
    const { run, failures } = setup();
    await run.start(() => Promise.reject(new Error("Netzwerk weg")));
    expect(run.get()).toEqual({ value: null, loading: false, error: "Netzwerk weg" });
    expect(failures).toEqual(["Netzwerk weg"]);
    const call = pending<string>();
    const done = run.start(call.load);
    expect(run.get()).toEqual({ value: null, loading: true, error: null });
    call.answer("x");
    await done;
    expect(run.get()).toEqual({ value: "x", loading: false, error: null });
  });

  it("asks again on reload while started, never after stop", async () => {
    const { run, taken } = setup();
    let asked = 0;
    await run.start(async () => `answer ${++asked}`);
    await run.reload();
    expect(taken).toEqual(["answer 1", "answer 2"]);
    run.stop();
    await run.reload();
    expect(asked).toBe(2);
    expect(run.get().value).toBe("answer 2");
  });

  it.each([
    [{}, null, null],
    [{ keep: true }, "first", "first"],
    [{ keep: true, dropOnError: true }, "first", null],
  ])("with %j shows %j while asking again and %j after a failure", async (options, whileAsking, afterFailure) => {
    const { run } = setup(options);
    await run.start(async () => "first");
    const call = pending<string>();
    const done = run.start(call.load);
    expect(run.get().value).toBe(whileAsking);
    call.fail(new Error("kaputt"));
    await done;
    expect(run.get()).toEqual({ value: afterFailure, loading: false, error: "kaputt" });
  });

  it("asks nothing without a request; a value from another call replaces the answer", async () => {
    const { run } = setup();
    await run.start(() => Promise.reject(new Error("kaputt")));
    run.replace("from another call");
    expect(run.get()).toEqual({ value: "from another call", loading: false, error: null });
    await run.start(null);
    expect(run.get()).toEqual({ value: null, loading: false, error: null });
  });
});

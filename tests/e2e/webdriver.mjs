// A small WebDriver client for the end-to-end tests: starts WebKitWebDriver on
// a free loopback port and speaks the W3C protocol over plain HTTP.
import { spawn } from "node:child_process";
import { createServer } from "node:net";

const REQUEST_TIMEOUT_MS = 60_000;
// The W3C key under which an element reference travels.
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
// Laid out and not hidden; WebDriver's own test counts text clipped with an ellipsis as hidden.
const SHOWN = `const el = arguments[0];
  return el.getClientRects().length > 0 && getComputedStyle(el).visibility !== "hidden";`;

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.on("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export class Driver {
  static async start(env) {
    const port = await freePort();
    const proc = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: ["ignore", "inherit", "inherit"] });
    const driver = new Driver(proc, `http://127.0.0.1:${port}`);
    const deadline = Date.now() + 15_000;
    for (;;) {
      try {
        const status = await driver.request("GET", "/status");
        if (status.ready !== false) return driver;
      } catch {
        // not listening yet
      }
      if (Date.now() > deadline || proc.exitCode !== null) {
        proc.kill("SIGKILL");
        throw new Error("WebKitWebDriver did not start");
      }
      await sleep(100);
    }
  }

  constructor(proc, base) {
    this.proc = proc;
    this.base = base;
  }

  async request(method, path, body) {
    const res = await fetch(this.base + path, {
      method,
      headers: body === undefined ? {} : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS),
    });
    const json = await res.json();
    if (!res.ok || (json.value && json.value.error)) {
      const v = json.value || {};
      throw new Error(`WebDriver ${method} ${path}: ${v.error} ${v.message || ""}`);
    }
    return json.value;
  }

  // Starts the application under WebDriver control (with further command-line
  // arguments `args`) and waits for its page.
  async session(binary, args = []) {
    const value = await this.request("POST", "/session", {
      capabilities: {
        alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] } },
      },
    });
    const session = new Session(this, value.sessionId);
    await session.waitFor("document.readyState === 'complete' && !!window.__QUARRYTIDE__");
    return session;
  }

  async stop() {
    if (this.proc.exitCode !== null) return;
    const exited = new Promise((r) => this.proc.once("exit", r));
    this.proc.kill("SIGTERM");
    await Promise.race([exited, sleep(5000)]);
    if (this.proc.exitCode === null) this.proc.kill("SIGKILL");
  }
}

const REPAINT = `
  clearInterval(window.__e2eRepaint);
  let n = 0;
  window.__e2eRepaint = setInterval(() => {
    document.body.style.outline = n % 2 ? "1px solid transparent" : "2px solid transparent";
    if (++n > 200) {
      clearInterval(window.__e2eRepaint);
      document.body.style.outline = "";
    }
  }, 25);`;

// Calls the shell through its message handler, as the page's bridge does, and
// collects the answer: {ok, value}. Test calls use ids far above the page's own.
export const CALL = `
  const [cmd, args, done] = arguments;
  const q = window.__QUARRYTIDE__;
  if (!q.__e2e) {
    const pageResolve = q.resolve;
    q.__e2e = { next: 1e9, pending: new Map() };
    q.resolve = (id, ok, value) => {
      const p = q.__e2e.pending.get(id);
      if (!p) return pageResolve(id, ok, value);
      q.__e2e.pending.delete(id);
      p({ ok, value });
    };
  }
  const id = ++q.__e2e.next;
  q.__e2e.pending.set(id, done);
  window.webkit.messageHandlers.quarrytide.postMessage(JSON.stringify({ id, cmd, args }));
`;

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }

  req(method, path, body) {
    return this.driver.request(method, `/session/${this.id}${path}`, body);
  }

  url() {
    return this.req("GET", "/url");
  }
  title() {
    return this.req("GET", "/title");
  }
  rect() {
    return this.req("GET", "/window/rect");
  }
  setRect(rect) {
    return this.req("POST", "/window/rect", rect);
  }
  // Without a graphics processor the window paints without compositing, and the
  // engine's screenshot then waits for the next paint: the page repaints an
  // invisible outline for a moment so that one comes.
  async screenshot() {
    await this.execute(REPAINT);
    return this.req("GET", "/screenshot").then((b64) => Buffer.from(b64, "base64"));
  }
  execute(script, ...args) {
    return this.req("POST", "/execute/sync", { script, args });
  }
  // The script calls its last argument with the result.
  executeAsync(script, ...args) {
    return this.req("POST", "/execute/async", { script, args });
  }

  call(cmd, args = {}) {
    return this.executeAsync(CALL, cmd, args);
  }

  // Records the page's content security policy violations from now on; violations() lists them.
  watchViolations() {
    return this.execute(`window.__e2eViolations = [];
      document.addEventListener("securitypolicyviolation", (e) =>
        window.__e2eViolations.push({ directive: e.effectiveDirective, blocked: e.blockedURI }));`);
  }
  // What the page ran into since watchViolations(): [{directive, blocked}].
  violations() {
    return this.execute("return window.__e2eViolations;");
  }

  // Elements by XPath: the first match, or null.
  async find(xpath) {
    const found = await this.req("POST", "/elements", { using: "xpath", value: xpath });
    return found.length > 0 ? found[0][ELEMENT] : null;
  }
  // Asks `probe` every 100 ms until it answers something truthy (a failed
  // probe counts as no answer, the page may be changing), and returns that.
  async poll(what, probe, timeoutMs = 20_000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const answer = await probe().catch(() => null);
      if (answer) return answer;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
      await sleep(100);
    }
  }
  // Waits until an XPath matches a displayed element, and returns it.
  element(xpath, timeoutMs) {
    return this.poll(xpath, async () => {
      const id = await this.find(xpath);
      return id && (await this.execute(SHOWN, { [ELEMENT]: id })) ? id : null;
    }, timeoutMs);
  }
  async gone(xpath, timeoutMs) {
    await this.poll(`${xpath} to go`, async () => (await this.find(xpath).catch(() => null)) === null, timeoutMs);
  }
  // A real pointer click, as WebDriver performs it (scrolled into view, hit-tested).
  async click(xpath, timeoutMs) {
    const id = await this.element(xpath, timeoutMs);
    await this.req("POST", `/element/${id}/click`, {});
  }
  async type(xpath, text) {
    const id = await this.element(xpath);
    await this.req("POST", `/element/${id}/clear`, {});
    // An empty text leaves the field cleared (the driver refuses to type nothing).
    if (text !== "") await this.req("POST", `/element/${id}/value`, { text });
  }
  // Picks an option of a <select> as a player does: a click on the option.
  async choose(selectXPath, value, timeoutMs) {
    const option = `${selectXPath}/option[@value='${value}']`;
    const id = await this.poll(option, () => this.find(option), timeoutMs);
    await this.req("POST", `/element/${id}/click`, {});
  }
  // The text as the page lays it out (WebDriver's own text leaves out clipped text).
  async text(xpath) {
    return this.execute("return arguments[0].innerText;", { [ELEMENT]: await this.element(xpath) });
  }
  async value(xpath) {
    return this.execute("return arguments[0].value;", { [ELEMENT]: await this.element(xpath) });
  }

  async waitFor(expression, timeoutMs) {
    await this.poll(expression, () => this.execute(`return !!(${expression});`), timeoutMs);
  }

  async close() {
    try {
      await this.req("DELETE", "");
    } catch {
      // the application may already be gone
    }
  }
}

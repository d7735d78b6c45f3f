// The page's defences in the real window: the content security policy served
// with our files, and the command bridge, which answers our own top-level page
// and no frame inside it.
//
// Environment (set by run.sh): QT_E2E_BINARY, DISPLAY.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { appEnv, freshHome } from "./app-env.mjs";
import { Driver } from "./webdriver.mjs";

const binary = process.env.QT_E2E_BINARY;
// The online service's address as the configuration names it; nothing answers there.
const apiUrl = "https://service.quarrytide.test:8443/base";
const PIXEL = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==",
  "base64",
);

let home, mock, loopback, driver, s;

before(async () => {
  assert.ok(binary && existsSync(binary), `QT_E2E_BINARY must name the built executable (got ${binary})`);
  home = freshHome();
  // A loopback stand-in as the tests and the service stand-ins use: an image and a JSON answer.
  mock = createServer((req, res) => {
    const png = req.url === "/pixel.png";
    res.writeHead(200, { "Content-Type": png ? "image/png" : "application/json", "Access-Control-Allow-Origin": "*" });
    res.end(png ? PIXEL : "{}");
  });
  await new Promise((r) => mock.listen(0, "127.0.0.1", r));
  loopback = `127.0.0.1:${mock.address().port}`;
  driver = await Driver.start(appEnv(home, { QUARRYTIDE_API_URL: apiUrl }));
});

after(async () => {
  await s?.close();
  await driver?.stop();
  await new Promise((r) => (mock ? mock.close(r) : r()));
  if (home) rmSync(home, { recursive: true, force: true });
});

// Tries each kind of content the policy concerns and reports what happened.
const PROBE = `
  const [loopback, done] = arguments;
  const settle = (promise) => Promise.race([promise, new Promise((r) => setTimeout(() => r("timeout"), 5000))]);
  const loaded = (el) => new Promise((r) => { el.onload = () => r("loaded"); el.onerror = () => r("error"); });
  const fetched = (url) => fetch(url).then(async (r) => ({ status: r.status, policy: r.headers.get("content-security-policy") }),
                                           (e) => e.name);
  const socket = (url) => new Promise((r) => {
    try {
      const ws = new WebSocket(url);
      ws.onopen = () => { ws.close(); r("open"); };
      ws.onerror = () => r("error");
    } catch (e) {
      r(e.name);
    }
  });
  const element = (tag, attrs) => {
    const el = document.createElement(tag);
    const done = loaded(el);
    Object.assign(el, attrs);
    document.body.appendChild(el);
    return settle(done);
  };

  window.__e2eInline = false;
  const inline = document.createElement("script");
  inline.textContent = "window.__e2eInline = true;";
  document.head.appendChild(inline);
  let evaluated;
  try {
    evaluated = eval("'ran'");
  } catch (e) {
    evaluated = e.name;
  }

  const result = {
    external: await element("script", { src: "https://example.com/x.js" }),
    frame: await element("iframe", { src: "/index.html" }),
    foreignFetch: await settle(fetched("https://example.com/")),
    foreignSocket: await settle(socket("wss://example.com/")),
    ownFetch: await settle(fetched("/index.html")),
    loopbackFetch: await settle(fetched("http://" + loopback + "/data")),
    serviceFetch: await settle(fetched(${JSON.stringify(apiUrl)} + "/api/me")),
    serviceSocket: await settle(socket(${JSON.stringify(apiUrl.replace(/^https/, "wss"))} + "/ws")),
    loopbackSocket: await settle(socket("ws://" + loopback + "/ws")),
    loopbackImage: await element("img", { src: "http://" + loopback + "/pixel.png" }),
    dataImage: await element("img", { src: "data:image/png;base64,${PIXEL.toString("base64")}" }),
    avatarImage: await element("img", { src: "https://mc-heads.net/avatar/853c80ef3c3749fdaa49938b674adae6/64" }),
  };
  result.inline = window.__e2eInline;
  result.evaluated = evaluated;
  // Violation events are queued as tasks; let them arrive.
  setTimeout(() => done(result), 500);`;

test("the policy refuses inline and evaluated scripts, foreign scripts, frames and foreign connections, and lets our own and the allowed sources through", async () => {
  s = await driver.session(binary);
  await s.watchViolations();
  const r = await s.executeAsync(PROBE, loopback);
  const violations = await s.violations();
  const refused = (prefix) => violations.filter((v) => v.blocked.startsWith(prefix)).map((v) => v.directive);

  assert.equal(r.inline, false, "the inline script did not run");
  assert.match(refused("inline").join(), /^script-src/);
  assert.equal(r.evaluated, "EvalError");
  assert.match(refused("eval").join(), /^script-src/);
  assert.equal(r.external, "error");
  assert.match(refused("https://example.com/x.js").join(), /^script-src/);
  assert.deepEqual(refused("quarrytide://app/index.html"), ["frame-src"]);
  assert.notEqual(r.foreignFetch.status, 200);
  assert.deepEqual(refused("https://example.com/").filter((d) => d === "connect-src"), ["connect-src"]);
  assert.deepEqual(refused("wss://example.com"), ["connect-src"]);

  assert.equal(r.ownFetch.status, 200);
  assert.equal(r.loopbackFetch.status, 200);
  assert.equal(r.loopbackImage, "loaded");
  assert.equal(r.dataImage, "loaded");
  // Nothing answers at these addresses, but the policy let each of them try.
  for (const prefix of ["http://127.0.0.1", "ws://127.0.0.1", "data:", "https://mc-heads.net", apiUrl,
                        "wss://service.quarrytide.test"]) {
    assert.deepEqual(refused(prefix), [], prefix);
  }
  const expected = ["inline", "eval", "https://example.com/", "wss://example.com", "quarrytide://app/index.html"];
  for (const v of violations) assert.ok(expected.some((p) => v.blocked.startsWith(p)), JSON.stringify(v));

  // The policy travels as a header of every file we serve, with the service's origin in both forms.
  const policy = r.ownFetch.policy;
  assert.match(policy, /(^|; )script-src 'self'(;|$)/);
  assert.match(policy, /(^|; )frame-src 'none'(;|$)/);
  assert.match(policy, / https:\/\/service\.quarrytide\.test:8443 wss:\/\/service\.quarrytide\.test:8443(;|$)/);
});

test("every page of the window works under the policy", async () => {
  await s.watchViolations();
  const pages = await s.execute("return document.querySelectorAll('nav button').length;");
  assert.ok(pages >= 7, `${pages} pages in the sidebar`);
  for (let i = 1; i <= pages; i++) {
    await s.click(`(//nav//button)[${i}]`);
    await s.waitFor(`document.querySelector("main") && document.querySelector("main").innerText.trim() !== ""`);
  }
  // The skins page lives in a script of its own, loaded on its first visit.
  await s.click("//nav//button[normalize-space(.)='Skins']");
  await s.element("//main//h1[normalize-space(.)='Skins']");
  assert.deepEqual(await s.violations(), []);
  assert.equal(await s.find("//*[@role='alert']"), null);
});

// Runs in a frame the page made: posts instances_create and app_info through
// the frame's own message handler (and, when asked, through the page's) with
// ids from `base`, and reports to the page what it could do and any answer.
const frameDocument = (name, base, tryPage) => `<!doctype html><script>
  const report = (data) => parent.postMessage({ frame: ${JSON.stringify(name)}, ...data }, "*");
  window.__QUARRYTIDE__ = { resolve: (id, ok, value) => report({ answer: { id, ok, value } }), events() {} };
  const create = (id, handler) => handler.postMessage(JSON.stringify(
    { id, cmd: "instances_create", args: { input: { name: "Aus dem Rahmen " + id, mcVersion: "1.21.11", loader: "vanilla" } } }));
  const own = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quarrytide;
  if (own) {
    create(${base + 1}, own);
    own.postMessage(JSON.stringify({ id: ${base + 2}, cmd: "app_info", args: {} }));
    own.postMessage({ id: ${base + 3}, cmd: "app_info", args: {} });
  }
  let page = "not tried";
  if (${tryPage}) {
    try {
      create(${base + 4}, parent.webkit.messageHandlers.quarrytide);
      page = "posted";
    } catch (e) {
      page = e.name;
    }
  }
  report({ posted: !!own, page });
<\/script>`;

test("frames the page makes reach no command, and no answer reaches them or the page", async () => {
  // Without the policy such frames would not load at all; switched off, the bridge's own check is what refuses.
  await s.close();
  s = await driver.session(binary, ["--no-content-policy"]);
  const served = await s.executeAsync(`const done = arguments[0];
    fetch("/index.html").then((r) => done(r.headers.get("content-security-policy")), (e) => done(e.name));`);
  assert.equal(served, null, "the policy is off for this run");

  const frames = [
    { name: "sandboxed", sandbox: "allow-scripts", base: 700_000_000, tryPage: true },
    { name: "same-origin", sandbox: null, base: 800_000_000, tryPage: false },
  ];
  const r = await s.executeAsync(`
    const [frames, done] = arguments;
    const q = window.__QUARRYTIDE__;
    const answered = [];
    const pageResolve = q.resolve;
    q.resolve = (id, ok, value) => {
      if (id >= 7e8 && id < 1e9) answered.push({ id, ok, value });
      return pageResolve(id, ok, value);
    };
    const reports = [];
    window.addEventListener("message", (e) => reports.push(e.data));
    for (const f of frames) {
      const frame = document.createElement("iframe");
      if (f.sandbox !== null) frame.setAttribute("sandbox", f.sandbox);
      frame.srcdoc = f.html;
      document.body.appendChild(frame);
    }
    // Calls run in order; answers to the frames' calls would be out by now.
    setTimeout(() => done({ answered, reports }), 2000);`,
    frames.map((f) => ({ ...f, html: frameDocument(f.name, f.base, f.tryPage) })));

  const report = (name) => r.reports.filter((m) => m.frame === name);
  assert.deepEqual(report("sandboxed"), [{ frame: "sandboxed", posted: true, page: "SecurityError" }]);
  assert.deepEqual(report("same-origin"), [{ frame: "same-origin", posted: true, page: "not tried" }]);
  assert.deepEqual(r.answered, [], "no answer for a frame's call reached the page");

  assert.deepEqual(await s.call("instances_list"), { ok: true, value: [] });
  const info = await s.call("app_info");
  assert.equal(info.ok, true);
  assert.equal(info.value.version, "0.1.0");
});

// End-to-end tests of the real window: the application started by
// WebKitWebDriver (with --automation) under Xvfb, in a fresh home folder, with
// a fake opener and the metadata host pointed at a loopback mock.
//
// Environment (set by run.sh): QT_E2E_BINARY (the executable),
// QT_E2E_ARTIFACTS (where the screenshot goes), DISPLAY.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { closeSync, existsSync, ftruncateSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { execFile, execFileSync, spawnSync } from "node:child_process";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { appEnv, freshHome } from "./app-env.mjs";
import { CALL, Driver } from "./webdriver.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const repo = join(here, "..", "..");
const binary = process.env.QT_E2E_BINARY;
const artifacts = process.env.QT_E2E_ARTIFACTS || join(repo, "test-artifacts");

let home, openerLog, mock, driver, session;

const call = (cmd, args) => session.call(cmd, args);
// The same with arguments {"a": {"a": …}} nested `depth` deep, written out in the page
// (JSON.stringify gives up long before 100,000 levels; a hostile script does not need it).
const DEEP_CALL = CALL.replace("const [cmd, args, done] = arguments;", "const [cmd, depth, done] = arguments;").replace(
  "JSON.stringify({ id, cmd, args })",
  "`{\"id\":${id},\"cmd\":${JSON.stringify(cmd)},\"args\":${'{\"a\":'.repeat(depth)}{}${'}'.repeat(depth)}}`",
);

async function waitForFile(path, predicate, timeoutMs = 10_000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const text = existsSync(path) ? readFileSync(path, "utf8") : "";
    if (predicate(text)) return text;
    if (Date.now() > deadline) return text;
    await new Promise((r) => setTimeout(r, 100));
  }
}

before(async () => {
  assert.ok(binary && existsSync(binary), `QT_E2E_BINARY must name the built executable (got ${binary})`);
  home = freshHome();
  openerLog = join(home, "opener.log");

  // The version manifest host answers 500, so versions_minecraft fails with its German text.
  mock = createServer((req, res) => {
    res.writeHead(500, { "Content-Type": "text/plain" });
    res.end("down");
  });
  await new Promise((r) => mock.listen(0, "127.0.0.1", r));
  const endpoints = join(home, "endpoints.json");
  writeFileSync(endpoints, JSON.stringify({ mojangMeta: `http://127.0.0.1:${mock.address().port}` }));

  // No network: everything the page needs comes from the executable.
  const env = appEnv(home, { QUARRYTIDE_ENDPOINTS_FILE: endpoints });
  driver = await Driver.start(env);
  session = await driver.session(binary);
});

after(async () => {
  await session?.close();
  await driver?.stop();
  await new Promise((r) => (mock ? mock.close(r) : r()));
  if (home) rmSync(home, { recursive: true, force: true });
});

test("the window opens centred at 1200x760 with title QUARRYTIDE and keeps its minimum size", async () => {
  assert.equal(await session.title(), "QUARRYTIDE");
  const rect = await session.rect();
  assert.deepEqual({ width: rect.width, height: rect.height }, { width: 1200, height: 760 });
  // Xvfb screen of 1920x1080 (run.sh), no window manager: centred means exactly here.
  assert.deepEqual({ x: rect.x, y: rect.y }, { x: 360, y: 160 });

  const shrunk = await session.setRect({ width: 500, height: 300 });
  assert.deepEqual({ width: shrunk.width, height: shrunk.height }, { width: 960, height: 600 });
  const restored = await session.setRect({ width: 1200, height: 760 });
  assert.deepEqual({ width: restored.width, height: restored.height }, { width: 1200, height: 760 });

  mkdirSync(artifacts, { recursive: true });
  writeFileSync(join(artifacts, "e2e-window.png"), await session.screenshot());
});

test("the page loads from the executable with no network", async () => {
  assert.equal(await session.url(), "quarrytide://app/index.html");
  const page = await session.execute(`
    return {
      shell: window.__QUARRYTIDE_SHELL__ === true,
      rendered: document.getElementById("root").childElementCount > 0,
      styled: [...document.styleSheets].some((s) => s.cssRules.length > 0),
      secure: window.isSecureContext,
      requests: performance.getEntriesByType("resource").map((e) => e.name),
      script: document.querySelector('script[type="module"]').getAttribute("src"),
    };`);
  assert.ok(page.shell, "the shell's start script ran");
  assert.ok(page.rendered, "the main script rendered the application");
  assert.ok(page.styled, "the stylesheet applied");
  assert.ok(page.secure, "our scheme is a secure context");
  for (const url of page.requests) assert.match(url, /^quarrytide:\/\/app\//);

  // The main script arrives whole, byte for byte as the build wrote it.
  const served = await session.executeAsync(`
    const [src, done] = arguments;
    fetch(src).then(async (r) => {
      const bytes = new Uint8Array(await r.arrayBuffer());
      const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
      done({ status: r.status, type: r.headers.get("content-type"), size: bytes.length,
             sha256: [...digest].map((b) => b.toString(16).padStart(2, "0")).join("") });
    }, (e) => done({ error: String(e) }));`, page.script);
  assert.equal(served.status, 200);
  assert.match(served.type, /^text\/javascript/);
  const built = join(repo, "ui", "dist", page.script);
  if (existsSync(built)) {
    const bytes = readFileSync(built);
    assert.equal(served.size, bytes.length);
    assert.equal(served.sha256, createHash("sha256").update(bytes).digest("hex"));
  }

  const missing = await session.executeAsync(`
    const done = arguments[0];
    fetch("/assets/not-there.js").then((r) => done(r.status), (e) => done(String(e)));`);
  assert.equal(missing, 404);
});

test("commands resolve with their value or reject with the plain German text", async () => {
  const info = await call("app_info");
  assert.equal(info.ok, true);
  assert.equal(info.value.version, "0.1.0");

  assert.deepEqual(await call("accounts_set_active", { uuid: "kein-konto" }), {
    ok: false,
    value: "Konto nicht gefunden.",
  });
  // An asynchronous command failing on a worker thread.
  const versions = await call("versions_minecraft", { includeSnapshots: false });
  assert.equal(versions.ok, false);
  assert.match(versions.value, /^Netzwerkfehler: /);

  assert.deepEqual(await call("no_such_command"), { ok: false, value: "Command no_such_command not found" });
  const invalid = await call("accounts_set_active", {});
  assert.equal(invalid.ok, false);
  assert.match(invalid.value, /^invalid args `uuid` for command `accounts_set_active`: /);
});

test("arguments nested 100,000 deep are refused and the window answers the next call", async () => {
  assert.deepEqual(await session.executeAsync(DEEP_CALL, "app_info", 100_000), {
    ok: false,
    value: "invalid args `a` for command `app_info`: recursion limit exceeded",
  });
  const info = await call("app_info");
  assert.equal(info.ok, true);
  assert.equal(info.value.version, "0.1.0");
});

test("built-in commands outside the access table are refused", async () => {
  for (const cmd of ["plugin:window|set_size", "plugin:window|close", "plugin:webview|create_webview_window",
                     "plugin:opener|open_path", "plugin:nothing|at_all"]) {
    assert.deepEqual(await call(cmd, {}), { ok: false, value: `Command ${cmd} not allowed by ACL` });
  }
  const listen = await call("plugin:event|listen", { event: "e2e-check", handler: 1 });
  assert.equal(listen.ok, true);
  assert.equal(typeof listen.value, "number");
  assert.deepEqual(await call("plugin:event|unlisten", { event: "e2e-check", eventId: listen.value }), {
    ok: true,
    value: null,
  });
});

test("the opener refuses file: addresses and hands https to the desktop", async () => {
  assert.deepEqual(await call("plugin:opener|open_url", { url: "file:///etc/passwd" }), {
    ok: false,
    value: "Not allowed to open url file:///etc/passwd",
  });
  assert.deepEqual(await call("plugin:opener|open_url", { url: "https://example.org/page?q=1" }), {
    ok: true,
    value: null,
  });
  let log = await waitForFile(openerLog, (t) => t.includes("https://example.org/page?q=1"));
  assert.ok(log.split("\n").includes("https://example.org/page?q=1"), log);

  // A click on a link meant for a new window goes to the opener; the page stays.
  await session.execute(`
    for (const href of ["https://example.org/clicked", "file:///etc/hosts"]) {
      const a = document.createElement("a");
      a.href = href;
      a.target = "_blank";
      a.textContent = "x";
      document.body.appendChild(a);
      a.click();
      a.remove();
    }`);
  log = await waitForFile(openerLog, (t) => t.includes("https://example.org/clicked"));
  assert.ok(log.split("\n").includes("https://example.org/clicked"), log);
  assert.ok(!log.includes("file:"), log);
  assert.equal(await session.url(), "quarrytide://app/index.html");
});

const dialogOpen = (title) => {
  const found = spawnSync("xdotool", ["search", "--name", title], { encoding: "utf8" });
  return found.status === 0 && found.stdout.trim() !== "";
};

// Waits for the native file chooser titled `title`, then presses `key` in it.
async function answerDialog(title, key) {
  const deadline = Date.now() + 15_000;
  while (!dialogOpen(title)) {
    if (Date.now() > deadline) throw new Error(`no dialog titled ${title}`);
    await new Promise((r) => setTimeout(r, 100));
  }
  await new Promise((r) => setTimeout(r, 500)); // let the chooser take the keyboard focus
  execFileSync("xdotool", ["key", key]);
}

test("the native file dialogs answer the chosen path, or null when cancelled", async () => {
  const dir = join(home, "dialog");
  mkdirSync(dir, { recursive: true });
  const file = join(dir, "skin.png");
  writeFileSync(file, "png");
  try {
    // The default path preselects the file; Return takes it.
    let pending = call("plugin:dialog|open", {
      options: { title: "E2E oeffnen", defaultPath: file, filters: [{ name: "PNG", extensions: ["png"] }] },
    });
    await answerDialog("E2E oeffnen", "Return");
    assert.deepEqual(await pending, { ok: true, value: file });

    pending = call("plugin:dialog|save", { options: { title: "E2E speichern", defaultPath: join(dir, "neu.png") } });
    await answerDialog("E2E speichern", "Return");
    assert.deepEqual(await pending, { ok: true, value: join(dir, "neu.png") });

    pending = call("plugin:dialog|open", { options: { title: "E2E abbrechen", multiple: true } });
    await answerDialog("E2E abbrechen", "Escape");
    assert.deepEqual(await pending, { ok: true, value: null });
  } finally {
    // A dialog left open would hold the window for the tests after this one.
    for (const title of ["E2E oeffnen", "E2E speichern", "E2E abbrechen"])
      if (dialogOpen(title)) execFileSync("xdotool", ["key", "Escape"]);
  }
});

test("a save dialog for a bare file name opens dark, in the download folder", async () => {
  const frames = process.env.QT_E2E_FRAMES;
  assert.ok(frames && existsSync(frames), `QT_E2E_FRAMES must name quarrytide-window-frames (got ${frames})`);
  const downloads = join(home, "Downloads");
  mkdirSync(downloads, { recursive: true });
  const title = "E2E dunkel";
  try {
    // The pages pass bare names such as "<instance>.zip": never the process's working folder.
    const pending = call("plugin:dialog|save", { options: { title, defaultPath: "Welt.zip" } });
    const shot = await new Promise((resolve) =>
      execFile(frames, [title, "15000", "400"], { timeout: 30_000 }, (error, stdout) => resolve({ error, stdout })));
    assert.equal(shot.error, null, "the dialog appeared");
    const last = shot.stdout.trim().split("\n").map((line) => JSON.parse(line)).at(-1);
    // GTK's dark variant: a dark chooser (the light one is nearly white throughout).
    assert.ok(Math.max(...last.mean) < 110 && last.light < 0.5, `dialog colours ${JSON.stringify(last)}`);
    await answerDialog(title, "Return");
    assert.deepEqual(await pending, { ok: true, value: join(downloads, "Welt.zip") });
  } finally {
    if (dialogOpen(title)) execFileSync("xdotool", ["key", "Escape"]);
  }
});

test("10,000 events arrive in order, coalesced into few deliveries", async () => {
  const count = 10_000;
  await session.execute(`
    const q = window.__QUARRYTIDE__;
    window.__e2eEvents = { calls: 0, seqs: [] };
    const pageEvents = q.events;
    q.events = (list) => {
      window.__e2eEvents.calls++;
      for (const [name, payload] of list) if (name === "e2e-burst") window.__e2eEvents.seqs.push(payload.seq);
      return pageEvents(list);
    };`);
  const listen = await call("plugin:event|listen", { event: "e2e-burst", handler: 1 });
  assert.equal(listen.ok, true);
  assert.deepEqual(await call("automation_emit_events", { event: "e2e-burst", count }), { ok: true, value: count });

  // Answers travel behind the events emitted before them.
  const got = await session.execute(`
    const e = window.__e2eEvents;
    let inOrder = e.seqs.length > 0;
    for (let i = 0; i < e.seqs.length; i++) if (e.seqs[i] !== i) { inOrder = false; break; }
    return { n: e.seqs.length, inOrder, calls: e.calls };`);
  assert.equal(got.n, count);
  assert.ok(got.inOrder, "events arrived in the order they were emitted");
  assert.ok(got.calls < count / 10, `${got.calls} deliveries for ${count} events`);
});

test("a page reloaded while deliveries are under way gets its answers and events", async () => {
  assert.equal((await call("plugin:event|listen", { event: "e2e-burst", handler: 2 })).ok, true);
  // A burst far larger than one delivery, and the page replaced while it crosses.
  await session.execute(`
    window.__e2eOldPage = true;
    window.webkit.messageHandlers.quarrytide.postMessage(
      JSON.stringify({ id: 1, cmd: "automation_emit_events", args: { event: "e2e-burst", count: 200000 } }));
    setTimeout(() => location.reload(), 50);`);
  await session.waitFor("!window.__e2eOldPage && document.readyState === 'complete' && !!window.__QUARRYTIDE__", 30_000);

  await session.execute(`
    window.__e2eAfter = [];
    const pageEvents = window.__QUARRYTIDE__.events;
    window.__QUARRYTIDE__.events = (list) => {
      for (const [name, payload] of list) if (name === "e2e-after-reload") window.__e2eAfter.push(payload.seq);
      return pageEvents(list);
    };`);
  assert.equal((await call("plugin:event|listen", { event: "e2e-after-reload", handler: 1 })).ok, true);
  assert.deepEqual(await call("automation_emit_events", { event: "e2e-after-reload", count: 1000 }), { ok: true, value: 1000 });
  const seqs = await session.execute("return window.__e2eAfter;");
  assert.deepEqual(seqs, Array.from({ length: 1000 }, (_, i) => i));
});

// Posts calls without waiting: the page's clock when each answer came, and the
// page's animation frames meanwhile, until every call has answered.
const CALLS_WITH_HEARTBEAT = `
  const [calls, done] = arguments;
  const q = window.__QUARRYTIDE__;
  const pageResolve = q.resolve;
  const pending = new Map();
  let next = 2e9;
  q.resolve = (id, ok, value) => {
    const p = pending.get(id);
    if (!p) return pageResolve(id, ok, value);
    pending.delete(id);
    p({ ok, value, at: performance.now() });
  };
  const frames = [];
  let beating = true;
  const beat = () => {
    frames.push(performance.now());
    if (beating) requestAnimationFrame(beat);
  };
  requestAnimationFrame(beat);
  const t0 = performance.now();
  const answers = calls.map(([cmd, args]) => new Promise((r) => {
    const id = ++next;
    pending.set(id, r);
    window.webkit.messageHandlers.quarrytide.postMessage(JSON.stringify({ id, cmd, args }));
  }));
  Promise.all(answers).then((all) => {
    beating = false;
    q.resolve = pageResolve;
    done({ t0, answers: all, frames });
  });
`;

test("a long synchronous command leaves the window painting and answering; later synchronous calls wait their turn", async () => {
  const created = await call("instances_create", { input: { name: "Gross", mcVersion: "1.21.11", loader: "vanilla" } });
  assert.equal(created.ok, true, JSON.stringify(created));
  // A large world, sparse on disk; the duplicate writes it out whole and takes seconds.
  const world = join(created.value.gameDir, "saves", "Gross");
  mkdirSync(world, { recursive: true });
  const fd = openSync(join(world, "region.bin"), "w");
  ftruncateSync(fd, 512 * 1024 * 1024);
  closeSync(fd);
  await session.req("POST", "/timeouts", { script: 300_000 });

  const run = await session.executeAsync(CALLS_WITH_HEARTBEAT, [
    ["instances_duplicate", { id: created.value.id }],
    ["instances_list", {}],
    ["app_info", {}],
    ["versions_minecraft", { includeSnapshots: false }],
    ["plugin:event|listen", { event: "e2e-during-copy", handler: 1 }],
  ]);
  const [copy, list, info, versions, listen] = run.answers;
  assert.equal(copy.ok, true, JSON.stringify(copy));
  assert.equal(copy.value.name, "Gross (Kopie)");
  const during = copy.at - run.t0;

  // Asynchronous and built-in calls answered while the copy ran.
  assert.equal(versions.ok, false);
  assert.match(versions.value, /^Netzwerkfehler: /);
  assert.ok(versions.at < copy.at, `the asynchronous call waited for the copy (${during} ms)`);
  assert.equal(listen.ok, true);
  assert.ok(listen.at < copy.at, `the built-in call waited for the copy (${during} ms)`);

  // The synchronous calls made after it answered after it, in call order, and saw its result.
  assert.equal(list.ok, true);
  assert.ok(list.at >= copy.at && info.at >= list.at, JSON.stringify({ copy: copy.at, list: list.at, info: info.at }));
  assert.ok(list.value.some((i) => i.id === copy.value.id), "the list made after the copy shows it");
  assert.equal(info.ok, true);

  // The page kept painting: no stretch without an animation frame as long as the copy.
  const marks = [run.t0, ...run.frames.filter((t) => t > run.t0 && t < copy.at), copy.at];
  let longest = 0;
  for (let i = 1; i < marks.length; i++) longest = Math.max(longest, marks[i] - marks[i - 1]);
  assert.ok(longest < 1000, `the page went ${Math.round(longest)} ms without a frame while the copy took ${Math.round(during)} ms`);

  for (const id of [copy.value.id, created.value.id]) assert.equal((await call("instances_delete", { id })).ok, true);
});

test("the keyboard zoom keys leave the page's zoom as it is", async () => {
  const width = () => session.execute("return window.innerWidth;");
  const before = await width();
  const keys = [];
  for (const key of ["+", "=", "-", "0"]) {
    keys.push({ type: "keyDown", value: "\uE009" }, { type: "keyDown", value: key }, { type: "keyUp", value: key },
              { type: "keyUp", value: "\uE009" });
  }
  await session.req("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: keys }] });
  await session.req("DELETE", "/actions");
  assert.equal(await width(), before);
});

test("a start with an invalid config.json ends with status 101 and creates no database", () => {
  const dir = mkdtempSync(join(tmpdir(), "quarrytide-e2e-bad-"));
  try {
    const config = join(dir, "config", "app.quarrytide.launcher");
    mkdirSync(config, { recursive: true });
    writeFileSync(join(config, "config.json"), "{kaputt");
    const run = spawnSync(binary, [], {
      env: { PATH: process.env.PATH, DISPLAY: process.env.DISPLAY, XAUTHORITY: process.env.XAUTHORITY, HOME: dir,
             XDG_CONFIG_HOME: join(dir, "config"), XDG_DATA_HOME: join(dir, "data"), XDG_STATE_HOME: join(dir, "state") },
      encoding: "utf8",
      timeout: 30_000,
    });
    assert.equal(run.status, 101, run.stderr);
    assert.match(run.stderr, /^QUARRYTIDE konnte nicht gestartet werden: /m);
    assert.equal(readFileSync(join(config, "config.json"), "utf8"), "{kaputt");
    assert.ok(!existsSync(join(dir, "data", "app.quarrytide.launcher", "quarrytide.db")));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test("local storage survives a restart", async () => {
  const value = `kept-${Date.now()}`;
  await session.execute(`localStorage.setItem("quarrytide.e2e", arguments[0]);`, value);
  await session.close();
  session = await driver.session(binary);
  assert.equal(await session.execute(`return localStorage.getItem("quarrytide.e2e");`), value);
});

// Runs the built interface in Debian's chromium against a scripted shell.
// The built folder is served by a small static server on 127.0.0.1 (port 0); every
// request that would leave the loopback address is refused and recorded.
import { after, before } from "node:test";
import { createServer } from "node:http";
import { cp, mkdir, mkdtemp, readFile, rm, symlink, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { existsSync } from "node:fs";
import { dirname, extname, join, relative, resolve, isAbsolute } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const uiRoot = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..");
export const distDir = join(uiRoot, "dist");
export const artifactsDir = join(uiRoot, "test-artifacts");

const contentTypes = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".png": "image/png",
  ".svg": "image/svg+xml",
};

/** Serves a built folder (the page's own build by default); resolves with {url, requests, close}. */
export async function serveDist(root = distDir) {
  if (!existsSync(join(root, "index.html"))) throw new Error(`no build in ${root}: run "npm run build" first`);
  const requests = [];
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
    requests.push(path);
    const file = resolve(root, "." + (path === "/" ? "/index.html" : path));
    const inside = relative(root, file);
    if (inside === "" || inside.startsWith("..") || isAbsolute(inside)) {
      res.writeHead(404).end();
      return;
    }
    try {
      const body = await readFile(file);
      res.writeHead(200, { "content-type": contentTypes[extname(file)] ?? "application/octet-stream" }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((ready) => server.listen(0, "127.0.0.1", ready));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    requests,
    close: () => new Promise((done) => server.close(done)),
  };
}

/**
 * Builds the page once more in a folder of its own, with further language files beside
 * the shipped ones (`files`: file name -> JSON text), as a translator would drop them
 * into locales/. Resolves with {dist, remove}.
 */
export async function buildWithLanguages(files) {
  const root = await mkdtemp(join(tmpdir(), "quarrytide-languages-"));
  for (const entry of ["src", "locales", "index.html", "package.json", "tsconfig.json", "vite.config.ts"]) {
    await cp(join(uiRoot, entry), join(root, entry), { recursive: true });
  }
  for (const [name, text] of Object.entries(files)) await writeFile(join(root, "locales", name), text);
  await symlink(join(uiRoot, "node_modules"), join(root, "node_modules"), "dir");
  const { build } = await import("vite");
  await build({ root, configFile: join(root, "vite.config.ts"), logLevel: "warn" });
  return { dist: join(root, "dist"), remove: () => rm(root, { recursive: true, force: true }) };
}

/**
 * Starts chromium. Its software renderer offers WebGL; `webgl: false` takes it away, as
 * an engine without WebGL would.
 */
export async function launchBrowser({ webgl = true } = {}) {
  // Playwright gives every launch a fresh, temporary profile (its own --user-data-dir).
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      ...(webgl ? [] : ["--disable-webgl"]),
    ],
  });
}

export const configPath = "/home/spieler/.config/app.quarrytide.launcher/config.json";

export function defaultReplies() {
  return {
    app_info: {
      ok: { version: "0.1.0", configPath, msClientIdConfigured: true, curseforgeConfigured: false, apiUrl: null },
    },
    accounts_list: { ok: [] },
    instances_list: { ok: [] },
    instance_busy: { ok: [] },
    blocked_list: { ok: [] },
    content_list: { ok: [] },
    menu_enabled_get: { ok: true },
    menu_enabled_set: { ok: null },
    "plugin:opener|open_url": { ok: null },
    "plugin:opener|reveal_item_in_dir": { ok: null },
  };
}

// Runs in the page before its own scripts. Replies: {ok: value} resolves, {err: text}
// rejects, {hold: true} waits until the test releases the call; a command without a
// reply is refused the way the shell refuses an unknown command.
function scriptedBridge(replies) {
  const calls = [];
  const listens = [];
  const held = {};
  const handlers = {};
  const answer = (cmd, reply) =>
    reply && "ok" in reply ? Promise.resolve(reply.ok) : Promise.reject(reply ? reply.err : `Command ${cmd} not found`);
  window.__bridge = {
    calls,
    listens,
    replies,
    release(cmd, reply) {
      const waiting = held[cmd] ?? [];
      if (waiting.length === 0) throw new Error(`no held call of ${cmd}`);
      waiting.shift()(reply);
    },
    emit(name, payload) {
      for (const handler of [...(handlers[name] ?? [])]) handler(payload);
    },
    hooks: null,
  };
  // The page asks in dialogs of its own. The engine's boxes would block the window under
  // the page's address as their title; a call is recorded and fails.
  window.__nativeBoxes = [];
  for (const name of ["alert", "confirm", "prompt"]) {
    window[name] = (message) => {
      window.__nativeBoxes.push(`${name}: ${message}`);
      throw new Error(`window.${name} is not for this page`);
    };
  }
  window.__QUARRYTIDE_TEST_BRIDGE__ = {
    invoke(cmd, args) {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) });
      const reply = window.__bridge.replies[cmd];
      if (reply && reply.hold) return new Promise((release) => (held[cmd] ??= []).push(release)).then((r) => answer(cmd, r));
      return answer(cmd, reply);
    },
    listen(name, handler) {
      listens.push(name);
      (handlers[name] ??= []).push(handler);
      return () => {
        handlers[name] = handlers[name].filter((h) => h !== handler);
      };
    },
    expose(hooks) {
      window.__bridge.hooks = { ...window.__bridge.hooks, ...hooks };
    },
  };
}

/**
 * Opens a fresh browser context with the scripted bridge. Returns the page plus
 * helpers; `outside` collects every request that tried to leave the loopback server.
 * `beforeLoad(page)` runs before the page is opened (for routes of its own); the page
 * counts as open once its navigation shows, unless `awaitNavigation` is false.
 */
export async function openApp(
  browser,
  server,
  { replies = {}, locale = "de-DE", clockAt = null, beforeLoad = null, awaitNavigation = true } = {},
) {
  const context = await browser.newContext({ locale, viewport: { width: 1200, height: 760 } });
  const page = await context.newPage();
  const outside = [];
  await page.route("**/*", (route) => {
    const url = route.request().url();
    if (url.startsWith(server.url)) return route.continue();
    outside.push(url);
    return route.abort();
  });
  const errors = [];
  page.on("pageerror", (error) => errors.push(error));
  await page.addInitScript(scriptedBridge, { ...defaultReplies(), ...replies });
  if (clockAt !== null) await page.clock.install({ time: clockAt });
  if (beforeLoad !== null) await beforeLoad(page);
  await page.goto(server.url);
  if (awaitNavigation) await page.getByRole("navigation").waitFor();
  const callsOf = async (cmd) => (await page.evaluate(() => window.__bridge.calls)).filter((c) => c.cmd === cmd).map((c) => c.args);
  return {
    context,
    page,
    outside,
    errors,
    calls: () => page.evaluate(() => window.__bridge.calls),
    callsOf,
    /** Waits until the command was called at least `count` times; returns the arguments of each call. */
    waitForCalls: async (cmd, count) => {
      await page.waitForFunction(
        ([c, n]) => window.__bridge.calls.filter((call) => call.cmd === c).length >= n,
        [cmd, count],
      );
      return callsOf(cmd);
    },
    listens: () => page.evaluate(() => window.__bridge.listens),
    release: (cmd, reply) => page.evaluate(([c, r]) => window.__bridge.release(c, r), [cmd, reply]),
    setReply: (cmd, reply) => page.evaluate(([c, r]) => (window.__bridge.replies[c] = r), [cmd, reply]),
    emit: (name, payload) => page.evaluate(([n, p]) => window.__bridge.emit(n, p), [name, payload]),
    /** Plays a list of [name, payload] events in one go, as a burst from the shell would come. */
    emitAll: (events) => page.evaluate((list) => list.forEach(([n, p]) => window.__bridge.emit(n, p)), events),
    showInfo: (text) => page.evaluate((t) => window.__bridge.hooks.showInfo(t), text),
    showError: (text) => page.evaluate((t) => window.__bridge.hooks.showError(t), text),
    /** Opens the browse page for an instance and a content type, as the instance page does. */
    browseFor: (instanceId, projectType) =>
      page.evaluate(([id, type]) => window.__bridge.hooks.browseFor(id, type), [instanceId, projectType]),
    nav: (label) => page.getByRole("navigation").getByRole("button", { name: label, exact: true }),
    /** The engine's boxes the page tried to open (none, ever). */
    nativeBoxes: () => page.evaluate(() => window.__nativeBoxes),
    close: () => context.close(),
  };
}

/**
 * Answers the page's question dialog titled `title` with its button `choice`, after
 * typing `text` into its field when given; resolves with the question's line.
 */
export async function answerQuestion(page, title, choice, text = null) {
  const dialog = page.getByRole("dialog", { name: title, exact: true });
  await dialog.waitFor();
  const question = await dialog.locator("p").first().innerText();
  if (text !== null) await dialog.getByRole("textbox").fill(text);
  await dialog.getByRole("button", { name: choice, exact: true }).click();
  await dialog.waitFor({ state: "detached" });
  return question;
}

export async function saveScreenshot(page, name) {
  await mkdir(artifactsDir, { recursive: true });
  const path = join(artifactsDir, name);
  await page.screenshot({ path, animations: "disabled" });
  return path;
}

/**
 * Before the page's scripts: the shell's mark on the root element for a window painted
 * in software (no graphics processor), as the real window sets it.
 */
export function paintedInSoftware(page) {
  return page.addInitScript(() => {
    const mark = () => document.documentElement && (document.documentElement.dataset.rendering = "software");
    if (!mark()) document.addEventListener("readystatechange", mark, { once: true });
  });
}

/** The element once it is enabled (wait on it with waitFor). */
export function whenEnabled(locator) {
  return locator.and(locator.page().locator(":enabled"));
}

/** The element once it is disabled (wait on it with waitFor). */
export function whenDisabled(locator) {
  return locator.and(locator.page().locator(":disabled"));
}

/**
 * The built UI served and a browser started for one test file, both closed after it;
 * `options` go to `launchBrowser`.
 */
export function useBrowser(options = {}) {
  const suite = {
    server: null,
    browser: null,
    open: (options) => openApp(suite.browser, suite.server, options),
  };
  before(async () => {
    suite.server = await serveDist();
    suite.browser = await launchBrowser(options);
  });
  after(async () => {
    await suite.browser?.close();
    await suite.server?.close();
  });
  return suite;
}

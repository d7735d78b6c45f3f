// Measures the window under Xvfb, beside a bare WebKitGTK window painting in
// the same mode (software or the engine's default, as the window chose):
//   - first paint on a fresh profile, started as a user starts it: the first
//     frame of the window and the page's text, median of five starts each;
//   - CPU of the whole process tree (the window and WebKit's web and network
//     processes) at rest on every page, the skins page with its 3D figure also
//     with the window unmapped (minimised, on another workspace);
//   - the proportional memory (PSS) of the tree on the home page before and
//     after a walk through every page;
//   - CPU while the sign-in dialog waits with its spinner, while the creation
//     dialog's caret blinks, and while a console receives one line a second;
//   - the bare window's first paint, CPU at rest and memory.
// Every figure carries the one-minute load average when it was taken
// ({value, load}): the machine may be shared.
//
//   node measure.mjs LABEL BINARY FRAMES_TOOL BARE_WINDOW DIST_DIR
// Run through run.sh, which provides the display and the D-Bus session.
// Environment: RENDER_SECONDS (default 10), the length of each CPU sample.
import { execFile, execFileSync, spawn } from "node:child_process";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { loadavg } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { skinTexture } from "../../ui/tests/browser/skinData.mjs";
import { appEnv, freshHome } from "../../tests/e2e/app-env.mjs";
import { button, dialog, field, nav, testId } from "../../tests/e2e/player.mjs";
import { Driver } from "../../tests/e2e/webdriver.mjs";
import { appPid as appBelow, cpuPercent as treeCpu, pssKiB, sleep, tree } from "../common/processes.mjs";

const [label, binary, framesTool, bareWindow, distDir] = process.argv.slice(2);
const seconds = Number(process.env.RENDER_SECONDS || 10);

const cpuPercent = (root) => treeCpu(root, seconds);
const appPid = (driver) => appBelow(driver.proc.pid);
// A figure with the one-minute load average beside it.
const withLoad = (value) => ({ value: value === null ? null : Math.round(value * 100) / 100, load: loadavg()[0] });

// Stand-ins: the sign-in keeps waiting for the user, every other service answers 404.
async function standIns() {
  const server = createServer((req, res) => {
    let body = "";
    req.on("data", (c) => (body += c));
    req.on("end", () => {
      res.setHeader("Content-Type", "application/json");
      if (req.url.includes("devicecode")) {
        res.end(JSON.stringify({
          device_code: "bench-device", user_code: "ABCD-EFGH", verification_uri: "https://www.microsoft.com/link",
          expires_in: 900, interval: 5, message: "bench",
        }));
      } else if (req.url.includes("token")) {
        res.statusCode = 400;
        res.end(JSON.stringify({ error: "authorization_pending" }));
      } else {
        res.statusCode = 404;
        res.end("{}");
      }
    });
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return server;
}

// A fresh home whose endpoints all name the stand-ins.
function homeWithStandIns(port) {
  const home = freshHome();
  const endpointsFile = join(home, "endpoints.json");
  const base = `http://127.0.0.1:${port}`;
  const names = ["mojangMeta", "mojangResources", "mojangLibraries", "msLogin", "xboxUserAuth", "xsts",
    "minecraftServices", "mojangApi", "sessionServer", "modrinth", "curseforge", "hangar", "adoptium", "fabricMeta",
    "fabricMaven", "quiltMeta", "quiltMaven", "forgeFiles", "forgeMaven", "neoforgeMaven"];
  writeFileSync(endpointsFile, JSON.stringify(Object.fromEntries(names.map((n) => [n, base]))));
  return { home, env: appEnv(home, { QUARRYTIDE_ENDPOINTS_FILE: endpointsFile, LANG: "de_DE.UTF-8" }) };
}

// WebKit's processes may still write their caches (Mesa's shaders) for a while after the window ends.
async function removeHome(home) {
  for (let attempt = 0; ; attempt++) {
    try {
      rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
      return;
    } catch (error) {
      if (attempt >= 10) throw error;
      await sleep(1000);
    }
  }
}

// The page on screen: the dark background with its text on it (a white window is not the page).
const showsText = (f) => f.light > 0 && f.light < 0.2 && Math.max(...f.mean) < 80;

// Started as a user starts it (no WebDriver), on a fresh profile: seconds from
// the start until the window's first frame and until it shows the page's
// text, read from the X server's pixels. `start(env)` starts the program.
async function firstPaint(title, env, start) {
  const watcher = spawn(framesTool, [title, "60000", "15000"], { stdio: ["ignore", "pipe", "ignore"] });
  const frames = [];
  const watched = new Promise((resolve) => {
    createInterface({ input: watcher.stdout }).on("line", (line) => {
      const frame = JSON.parse(line);
      frames.push(frame);
      if (showsText(frame)) watcher.kill("SIGTERM");
    });
    watcher.once("exit", resolve);
  });
  const app = start(env);
  await watched;
  app.kill("SIGTERM");
  await new Promise((r) => (app.exitCode !== null ? r() : app.once("exit", r)));
  const text = frames.find(showsText);
  return { firstFrame: frames.length > 0 ? frames[0].ms / 1000 : null, text: text ? text.ms / 1000 : null };
}

const median = (values) => {
  const sorted = values.filter((v) => v !== null).sort((a, b) => a - b);
  return sorted.length === 0 ? null : sorted[Math.floor((sorted.length - 1) / 2)];
};

// Five starts, each on a fresh profile: the medians and every run.
async function firstPaints(title, prepare, start) {
  const runs = [];
  for (let i = 0; i < 5; i++) {
    const { home, env } = prepare();
    runs.push({ ...(await firstPaint(title, env, start)), load: loadavg()[0] });
    await removeHome(home);
  }
  return {
    firstFrame: withLoad(median(runs.map((r) => r.firstFrame))),
    text: withLoad(median(runs.map((r) => r.text))),
    runs,
  };
}

async function openWindow({ port }) {
  const { home, env } = homeWithStandIns(port);
  const driver = await Driver.start(env);
  const s = await driver.session(binary);
  await s.element(nav("Startseite"));
  const close = async () => {
    await s.close().catch(() => {});
    await driver.stop();
    await removeHome(home);
  };
  return { s, driver, home, close };
}

// The pages of the sidebar, and the instance page of the one instance.
const PAGES = ["Startseite", "Instanzen", "Entdecken", "Freunde", "Skins", "Konten", "Einstellungen"];

// Adds a skin to the library (so the 3D figure wears one) and an instance (so
// the walk includes an instance page), then reloads the page to show both.
async function furnish(w) {
  const dir = join(w.home, "Bilder");
  mkdirSync(dir, { recursive: true });
  const file = join(dir, "Magenta.png");
  writeFileSync(file, Buffer.from(skinTexture().split(",")[1], "base64"));
  const added = await w.s.call("skins_add_file", { path: file, name: "Magenta", variant: "classic" });
  if (!added.ok) throw new Error(`skins_add_file: ${JSON.stringify(added.value)}`);
  const created = await w.s.call("instances_create", {
    input: { name: "Rundgang", mcVersion: "1.21.11", loader: "vanilla", loaderVersion: null },
  });
  if (!created.ok) throw new Error(`instances_create: ${JSON.stringify(created.value)}`);
  await w.s.execute("location.reload();");
  await w.s.element(nav("Startseite"));
}

// The window's X id, for mapping and unmapping it.
function windowId(title) {
  return execFileSync("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`], { encoding: "utf8" }).trim().split("\n")[0];
}

// PSS of the tree, with each process's share (window, web, network).
function memory(root) {
  const processes = {};
  for (const pid of tree(root)) {
    try {
      const name = readFileSync(`/proc/${pid}/comm`, "utf8").trim();
      const m = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").match(/^Pss:\s+(\d+) kB/m);
      if (m) processes[name] = Math.round(((processes[name] ?? 0) + Number(m[1]) / 1024) * 10) / 10;
    } catch {
      // ended meanwhile
    }
  }
  return { ...withLoad(pssKiB(root) / 1024), processes };
}

async function visit(w, page) {
  if (page === "Instanz") {
    await w.s.click(nav("Instanzen"));
    await w.s.click(`${testId("instance-card")}[contains(., 'Rundgang')]`);
  } else {
    await w.s.click(nav(page));
  }
}

// Every page at rest, one after the other (a walk), and the memory of the tree
// on the home page before the walk, after the pages without the 3D figure,
// and after the skins page too.
async function pagesAtRest(w) {
  const pid = appPid(w.driver);
  const out = { pagesCpu: {} };
  const rest = async (page) => {
    await sleep(5000);
    out.pagesCpu[page] = withLoad(await cpuPercent(pid));
  };
  await sleep(5000);
  out.homePssBeforeWalkMiB = memory(pid);
  for (const page of [...PAGES.filter((p) => p !== "Skins"), "Instanz"]) {
    await visit(w, page);
    await rest(page);
  }
  await w.s.click(nav("Startseite"));
  await sleep(10_000);
  out.homePssAfterPagesWithoutFigureMiB = memory(pid);

  await w.s.click(nav("Skins"));
  await w.s.element(`${testId("skin-preview")}[@data-renderer='3d' or @data-renderer='flat']`, 30_000);
  out.skinFigure = await w.s.execute("return document.querySelector('[data-testid=\"skin-preview\"]').dataset.renderer;");
  await rest("Skins");
  // The window unmapped, as a window manager does with a minimised window or
  // one on another workspace: what the page is told, and what it costs.
  const id = windowId("QUARRYTIDE");
  execFileSync("xdotool", ["windowunmap", "--sync", id]);
  await sleep(1000);
  out.skinsUnmapped = {
    visibility: await w.s.execute("return document.visibilityState;"),
    cpu: withLoad(await cpuPercent(pid)),
  };
  execFileSync("xdotool", ["windowmap", "--sync", id]);
  await sleep(1000);

  await w.s.click(nav("Startseite"));
  await sleep(10_000);
  out.homePssAfterWalkMiB = memory(pid);
  return out;
}

// The sign-in dialog waiting for the browser, its spinner turning.
async function signInWaiting(w) {
  await w.s.click(`${testId("welcome")}${button("Anmelden")}`);
  await w.s.element(`${dialog("Mit Microsoft anmelden")}${testId("user-code")}[contains(., 'ABCD-EFGH')]`);
  await sleep(1000);
  return withLoad(await cpuPercent(appPid(w.driver)));
}

// The bare window in the window's own rendering mode: first paint, CPU at rest
// and memory on the built pages (which, without our shell, show the home page).
async function bareWindowFigures(rendering) {
  const args = [distDir, ...(rendering === "software" ? ["--software"] : [])];
  const out = { rendering: rendering === "software" ? "software" : "default" };
  const bareHome = () => {
    const home = freshHome();
    return { home, env: appEnv(home) };
  };
  out.firstPaint = await firstPaints("bare", bareHome, (env) => spawn(bareWindow, args, { env, stdio: "ignore" }));
  const { home, env } = bareHome();
  const proc = spawn(bareWindow, args, { env, stdio: "ignore" });
  await sleep(8000);
  out.restCpu = withLoad(await cpuPercent(proc.pid));
  out.idlePssMiB = withLoad(pssKiB(proc.pid) / 1024);
  proc.kill("SIGTERM");
  await new Promise((r) => (proc.exitCode !== null ? r() : proc.once("exit", r)));
  await removeHome(home);
  return out;
}

const results = { label };
const server = await standIns();
const port = server.address().port;

try {
  results.firstPaint = await firstPaints("QUARRYTIDE", () => homeWithStandIns(port), (env) =>
    spawn(binary, [], { env, stdio: "ignore" }));
  // Every page at rest and the walk, in one window.
  {
    const w = await openWindow({ port });
    results.rendering = (await w.s.execute("return document.documentElement.dataset.rendering || 'default';"));
    await furnish(w);
    Object.assign(results, await pagesAtRest(w));
    await w.close();
  }
  // A fresh profile: the sign-in spinner.
  {
    const w = await openWindow({ port });
    results.signInWaitingCpu = await signInWaiting(w);
    await w.close();
  }
  // The creation dialog with the caret in its name field.
  {
    const w = await openWindow({ port });
    await w.s.click(nav("Instanzen"));
    await w.s.click(button("Erste Instanz erstellen"));
    const create = dialog("Neue Instanz");
    await w.s.click(`${create}${field("Name")}`);
    await sleep(2000);
    results.caretCpu = withLoad(await cpuPercent(appPid(w.driver)));
    await w.close();
  }
  // A console receiving one line a second, delivered the way the shell delivers events.
  {
    const w = await openWindow({ port });
    const created = await w.s.call("instances_create", {
      input: { name: "Konsole", mcVersion: "1.21.11", loader: "vanilla", loaderVersion: null },
    });
    if (!created.ok) throw new Error(`instances_create: ${JSON.stringify(created.value)}`);
    const id = created.value.id;
    await w.s.execute("location.reload();");
    await w.s.element(nav("Instanzen"));
    await w.s.click(nav("Instanzen"));
    await w.s.click(`${testId("instance-card")}[contains(., 'Konsole')]`);
    await w.s.click(`//main${button("Konsole")}`);
    // A line a second, handed to the page's event entry as the shell hands them over
    // (a timer in the page, so no WebDriver traffic falls into the sample).
    await w.s.execute(`
      const id = arguments[0];
      let n = 0;
      const send = () => window.__QUARRYTIDE__.events([["game-log",
        { instanceId: id, line: "[12:00:00] [Render thread/INFO]: bench line " + ++n, level: "info", stream: "stdout" }]]);
      for (let i = 0; i < 5; i++) send();
      window.__benchTimer = setInterval(send, 1000);`, id);
    await w.s.element(`${testId("console-lines")}//div[contains(., 'bench line 5')]`);
    await sleep(1000);
    results.consoleCpu = withLoad(await cpuPercent(appPid(w.driver)));
    await w.close();
  }
  results.bare = await bareWindowFigures(results.rendering);
} finally {
  server.close();
}
console.log(JSON.stringify(results));

// Measures the window under Xvfb: CPU of its whole process tree (the window
// and WebKit's web and network processes) while the sign-in dialog waits with
// its spinner, while the creation dialog's caret blinks, while a console
// receives one line a second; the first paint on a fresh profile; and the
// proportional memory (PSS) of the tree idle on the home page, beside a bare
// WebKitGTK window showing the same built pages.
//
//   node measure.mjs LABEL BINARY FRAMES_TOOL [BARE_WINDOW DIST_DIR]
// Run through run.sh, which provides the display and the D-Bus session.
// Environment: RENDER_SECONDS (default 10), the length of each CPU sample.
import { execFile, spawn } from "node:child_process";
import { rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { appEnv, freshHome } from "../../tests/e2e/app-env.mjs";
import { button, dialog, field, nav, testId } from "../../tests/e2e/player.mjs";
import { Driver } from "../../tests/e2e/webdriver.mjs";
import { appPid as appBelow, cpuPercent as treeCpu, pssKiB, sleep } from "../common/processes.mjs";

const [label, binary, framesTool, bareWindow, distDir] = process.argv.slice(2);
const seconds = Number(process.env.RENDER_SECONDS || 10);

const cpuPercent = (root) => treeCpu(root, seconds);
const appPid = (driver) => appBelow(driver.proc.pid);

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

// Started as a user starts it (no WebDriver), on a fresh profile: seconds
// from the start until the window shows the page's text, read from the X
// server's pixels.
async function firstPaintSeconds(port) {
  const { home, env } = homeWithStandIns(port);
  const watched = new Promise((resolve) =>
    execFile(framesTool, ["QUARRYTIDE", "60000", "15000"], { timeout: 90_000 }, (error, stdout) => resolve(stdout)));
  const app = spawn(binary, [], { env, stdio: "ignore" });
  const stdout = await watched;
  app.kill("SIGTERM");
  await new Promise((r) => (app.exitCode !== null ? r() : app.once("exit", r)));
  await removeHome(home);
  // The page: the dark background with its text on it (a white window is not the page).
  const painted = stdout.trim().split("\n").filter(Boolean).map((line) => JSON.parse(line))
    .find((f) => f.light > 0 && f.light < 0.2 && Math.max(...f.mean) < 80);
  return painted ? painted.ms / 1000 : null;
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
  return { s, driver, close };
}

const results = { label };
const server = await standIns();
const port = server.address().port;

try {
  // The median of three starts, each on a fresh profile.
  const paints = [];
  for (let i = 0; i < 3; i++) paints.push(await firstPaintSeconds(port));
  results.firstPaintRuns = paints;
  results.firstPaintSeconds = [...paints].sort((a, b) => (a ?? Infinity) - (b ?? Infinity))[1];
  // Fresh profile each time: idle memory, sign-in spinner.
  {
    const w = await openWindow({ port });
    await sleep(5000);
    results.idlePssMiB = pssKiB(appPid(w.driver)) / 1024;
    await w.s.click(`${testId("welcome")}${button("Anmelden")}`);
    await w.s.element(`${dialog("Mit Microsoft anmelden")}${testId("user-code")}[contains(., 'ABCD-EFGH')]`);
    await sleep(1000);
    results.signInWaitingCpu = await cpuPercent(appPid(w.driver));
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
    results.caretCpu = await cpuPercent(appPid(w.driver));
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
    results.consoleCpu = await cpuPercent(appPid(w.driver));
    await w.close();
  }
  // The bare window's idle memory on the same pages.
  if (bareWindow && distDir) {
    const home = freshHome();
    const proc = spawn(bareWindow, [distDir], { env: appEnv(home), stdio: "ignore" });
    await sleep(8000);
    results.bareIdlePssMiB = pssKiB(proc.pid) / 1024;
    proc.kill("SIGTERM");
    await sleep(500);
    await removeHome(home);
  }
} finally {
  server.close();
}
console.log(JSON.stringify(results));

// 50 and 1,000 instances in the real window under Xvfb: how long the instances page
// takes to settle (the click on "Instanzen" to the frame after the cards are drawn,
// as ui/bench/instances-page.mjs measures it in chromium), and `instances_list` over
// the window's bridge (posted by the page to its answer in the page) beside the same
// call in the headless driver on the same data folder.
//
//   node instances.mjs BINARY DRIVER
// Run through run.sh, which provides the display and the D-Bus session.
// Environment: RENDER_ROUNDS (default 7), the measured rounds of each figure.
import { rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { appEnv, freshHome } from "../../tests/e2e/app-env.mjs";
import { nav } from "../../tests/e2e/player.mjs";
import { Driver } from "../../tests/e2e/webdriver.mjs";
import { settleTime } from "../../ui/bench/settle.mjs";
import { startDriver } from "../common/driver.mjs";
import { load, row } from "../common/processes.mjs";

const [binary, driverBinary] = process.argv.slice(2);
const rounds = Number(process.env.RENDER_ROUNDS || 7);
const sizes = [50, 1000];
const loaders = ["vanilla", "fabric", "forge", "neoforge", "quilt"];

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

// A fresh home whose services all lie on a closed loopback port: nothing leaves the machine.
function quietHome() {
  const home = freshHome();
  const endpoints = join(home, "endpoints.json");
  const names = ["mojangMeta", "mojangResources", "mojangLibraries", "msLogin", "xboxUserAuth", "xsts",
    "minecraftServices", "mojangApi", "sessionServer", "modrinth", "curseforge", "hangar", "adoptium", "fabricMeta",
    "fabricMaven", "quiltMeta", "quiltMaven", "forgeFiles", "forgeMaven", "neoforgeMaven"];
  writeFileSync(endpoints, JSON.stringify(Object.fromEntries(names.map((n) => [n, "http://127.0.0.1:9"]))));
  return { home, endpoints };
}

// Creates `count` instances through the driver; the driver's time for `instances_list`.
async function driverSide(home, endpoints, count) {
  const driver = startDriver(driverBinary, ["--endpoints", endpoints], appEnv(home));
  try {
    for (let i = 0; i < count; i++) {
      const loader = loaders[i % loaders.length];
      await driver.call("instances_create", {
        input: { name: `Instanz ${i + 1}`, mcVersion: "1.21.1", loader, loaderVersion: loader === "vanilla" ? null : "1.0.0" },
      });
    }
    const times = [];
    let bytes = 0;
    for (let round = 0; round < rounds + 1; round++) {
      const { ms, value } = await driver.timedCall("instances_list");
      if (value.length !== count) throw new Error(`instances_list gave ${value.length} instances, not ${count}`);
      bytes = JSON.stringify(value).length;
      times.push(ms);
    }
    return { listMs: median(times.slice(1)), listFirst: times[0], bytes };
  } finally {
    await driver.close();
  }
}

// In the page: one `instances_list` posted to the shell, timed to its answer.
const TIMED_LIST = `
  const done = arguments[0];
  const q = window.__QUARRYTIDE__;
  const id = 2e9 + Math.floor(Math.random() * 1e6);
  const pageResolve = q.resolve;
  const t0 = performance.now();
  q.resolve = (answerId, ok, value) => {
    if (answerId !== id) return pageResolve(answerId, ok, value);
    const ms = performance.now() - t0;
    q.resolve = pageResolve;
    done({ ms, ok, count: Array.isArray(value) ? value.length : -1 });
  };
  window.webkit.messageHandlers.quarrytide.postMessage(JSON.stringify({ id, cmd: "instances_list", args: {} }));
`;

async function windowSide(home, endpoints, count) {
  const driver = await Driver.start(appEnv(home, { QUARRYTIDE_ENDPOINTS_FILE: endpoints, LANG: "de_DE.UTF-8" }));
  try {
    const s = await driver.session(binary);
    try {
      await s.element(nav("Startseite"));
      const settle = [];
      for (let round = 0; round < rounds + 1; round++) {
        await s.click(nav("Startseite"));
        await s.element("//main//h1");
        settle.push(await s.executeAsync(`(${settleTime})().then(arguments[0]);`));
      }
      const cards = await s.execute(`return document.querySelectorAll('[data-testid="instance-card"]').length;`);
      const list = [];
      for (let round = 0; round < rounds + 1; round++) {
        const r = await s.executeAsync(TIMED_LIST);
        if (!r.ok || r.count !== count) throw new Error(`instances_list over the bridge: ${JSON.stringify(r)}`);
        list.push(r.ms);
      }
      // The first round warms the page's code up; it is shown, not counted.
      return {
        settleMs: median(settle.slice(1)), settleFirst: settle[0], cards,
        listMs: median(list.slice(1)), listFirst: list[0], load: load(),
      };
    } finally {
      await s.close().catch(() => {});
    }
  } finally {
    await driver.stop();
  }
}

const results = {};
for (const count of sizes) {
  const { home, endpoints } = quietHome();
  try {
    const headless = await driverSide(home, endpoints, count);
    const windowed = await windowSide(home, endpoints, count);
    results[count] = { ...headless, window: windowed };
  } finally {
    rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  }
}
console.log(`bench instances: ${sizes.join(" and ")} instances in the window (${binary}), median of ${rounds}`);
for (const count of sizes) {
  const r = results[count];
  row(`${count} instances: the instances page settles (first visit)`,
    `${r.window.settleMs.toFixed(0)} ms (${r.window.settleFirst.toFixed(0)} ms), ${r.window.cards} cards drawn`, r.window.load);
  row(`${count} instances: instances_list, bridge / driver (first)`,
    `${r.window.listMs.toFixed(1)} / ${r.listMs.toFixed(1)} ms (${r.window.listFirst.toFixed(0)} / ${r.listFirst.toFixed(0)} ms)`);
  row(`${count} instances: the list's size`, `${(r.bytes / 1024).toFixed(0)} KiB`);
}
row("1000 / 50 in the window", `${(results[1000].window.settleMs / results[50].window.settleMs).toFixed(2)}x (target <= 1.5x)`);
row("instances_list, 1000: bridge / driver", `${(results[1000].window.listMs / results[1000].listMs).toFixed(2)}x (target <= 2x)`);

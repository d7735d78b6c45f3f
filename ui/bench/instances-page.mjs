// How long the instances page takes to settle with many instances: the time from the
// click on "Instanzen" in the sidebar until the frame after the cards are drawn, with 50
// and with 1,000 instances, in Debian's chromium against the scripted bridge.
// Run after a build: node bench/instances-page.mjs [rounds]
import { launchBrowser, openApp, serveDist } from "../tests/browser/harness.mjs";
import { instance } from "../tests/browser/data.mjs";
import { settleTime } from "./settle.mjs";

const rounds = Number(process.argv[2] ?? 7);
const sizes = [50, 1000];

function library(count) {
  const loaders = ["vanilla", "fabric", "forge", "neoforge", "quilt"];
  return Array.from({ length: count }, (_, i) =>
    instance({
      id: `i-${i}`,
      name: `Instanz ${i + 1}`,
      loader: loaders[i % loaders.length],
      lastPlayedAt: i % 3 === 0 ? null : 1_750_000_000 - i * 3600,
    }),
  );
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

const server = await serveDist();
const browser = await launchBrowser();
try {
  const results = {};
  for (const size of sizes) {
    const app = await openApp(browser, server, { replies: { instances_list: { ok: library(size) } } });
    const times = [];
    try {
      const home = app.nav("Startseite");
      for (let round = 0; round < rounds + 1; round++) {
        await home.click();
        await app.page.getByRole("heading", { level: 1 }).first().waitFor();
        const ms = await app.page.evaluate(settleTime);
        if (round > 0) times.push(ms); // the first round warms the page's code up
      }
      const rendered = await app.page.getByTestId("instance-card").count();
      results[size] = median(times);
      console.log(
        `${String(size).padStart(5)} instances: median ${results[size].toFixed(0)} ms (rounds: ${times.map((t) => t.toFixed(0)).join(", ")}), ${rendered} cards in the page`,
      );
    } finally {
      await app.close();
    }
  }
  console.log(`ratio 1000 / 50: ${(results[1000] / results[50]).toFixed(2)} (target: at most 1.5)`);
} finally {
  await browser.close();
  await server.close();
}

// Screenshots of the main pages with scripted data, saved to test-artifacts/.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { saveScreenshot, useBrowser } from "./harness.mjs";
import { accounts, instances, serveHeads } from "./data.mjs";

const suite = useBrowser();

const gameOutput = [
  ["[QUARRYTIDE] Starte Minecraft 1.21.1 (Fabric 0.16.9) mit Java 21", null, "launcher"],
  ["[10:00:01] [main/INFO]: Loading Minecraft 1.21.1 with Fabric Loader 0.16.9", "INFO", "stdout"],
  ["[10:00:01] [main/INFO]: Loading 84 mods:", "INFO", "stdout"],
  ["[10:00:02] [main/DEBUG]: Mixin config sodium.mixins.json loaded", "DEBUG", "stdout"],
  ["[10:00:03] [Render thread/INFO]: Setting user: Steve_Builder", "INFO", "stdout"],
  ["[10:00:04] [Render thread/INFO]: Backend library: LWJGL version 3.3.3", "INFO", "stdout"],
  ["[10:00:05] [Render thread/WARN]: Missing sound for event: minecraft:item.goat_horn.play", "WARN", "stdout"],
  ["[10:00:06] [Render thread/INFO]: OpenAL initialized on device OpenAL Soft", "INFO", "stdout"],
  ["[10:00:07] [Render thread/INFO]: Reloading ResourceManager: vanilla, fabric, sodium", "INFO", "stdout"],
  ["[10:00:09] [Worker-Main-4/WARN]: Shader rendertype_entity_translucent could not find sampler named Sampler2", "WARN", "stdout"],
  ["[10:00:11] [Server thread/INFO]: Starting integrated minecraft server version 1.21.1", "INFO", "stdout"],
  ["[10:00:12] [Server thread/INFO]: Preparing start region for dimension minecraft:overworld", "INFO", "stdout"],
  ["[10:00:14] [Server thread/ERROR]: Couldn't load chunk [12, -4]", "ERROR", "stdout"],
  ["java.io.EOFException: Unexpected end of ZLIB input stream", null, "stderr"],
  ["[10:00:15] [Server thread/INFO]: Steve_Builder joined the game", "INFO", "stdout"],
  ["[10:00:16] [Render thread/INFO]: Loaded 1337 advancements", "INFO", "stdout"],
];

describe("screenshots", () => {
  it("saves home, instances, the instance page with its console, and accounts", async () => {
    const app = await suite.open({
      replies: { accounts_list: { ok: accounts }, instances_list: { ok: instances }, instance_busy: { ok: ["i-survival"] } },
      beforeLoad: serveHeads,
    });
    try {
      const { page } = app;
      await page.getByTestId("continue").getByRole("button", { name: "Beenden" }).waitFor();
      await saveScreenshot(page, "home.png");

      await app.nav("Instanzen").click();
      await page.getByTestId("instance-card").nth(instances.length - 1).waitFor();
      await saveScreenshot(page, "instances.png");

      await app.emitAll(
        gameOutput.map(([line, level, stream]) => ["game-log", { instanceId: "i-survival", line, level, stream }]),
      );
      await page.getByTestId("instance-card").first().click();
      await page.getByRole("main").getByRole("button", { name: "Konsole", exact: true }).click();
      await page.getByTestId("console-lines").getByText("Loaded 1337 advancements").waitFor();
      await saveScreenshot(page, "instance-console.png");

      await app.nav("Konten").click();
      await page.getByTestId("account-row").nth(2).waitFor();
      await saveScreenshot(page, "accounts.png");
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });
});

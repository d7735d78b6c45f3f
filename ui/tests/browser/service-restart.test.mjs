// The online service stand-in across restarts, started as scripts/start.sh --mocks starts
// it (a process with --demo and a state file): an account made before a restart signs in
// after it, its session and friends stay, and Alex comes only once. Needs no browser; it
// runs with the other node tests of this folder.
import { after, describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { texts } from "../service/server.mjs";

const server = join(dirname(fileURLToPath(import.meta.url)), "../service/server.mjs");
const folder = mkdtempSync(join(tmpdir(), "quarrytide-service-"));
after(() => rmSync(folder, { recursive: true, force: true }));

// Starts the service process and waits for its address file; stop() ends its input and
// waits for it to exit, as the start script's end does.
async function startProcess(stateFile) {
  const addressFile = join(folder, `address-${Math.random().toString(36).slice(2)}.json`);
  const child = spawn(
    process.execPath,
    [server, "--demo", "--demo-version", "1.21.11", "--lifetime-s", "120", "--address-file", addressFile, "--state-file", stateFile],
    { stdio: ["pipe", "ignore", "pipe"] },
  );
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const exited = new Promise((done) => child.once("exit", done));
  for (let i = 0; i < 300 && !existsSync(addressFile); i++) {
    if (child.exitCode !== null) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.ok(existsSync(addressFile), `the service did not start: ${stderr}`);
  const { url } = JSON.parse(readFileSync(addressFile, "utf8"));
  return {
    url,
    stderr: () => stderr,
    stop: async () => {
      child.stdin.end();
      const timer = setTimeout(() => child.kill("SIGKILL"), 10_000);
      await exited;
      clearTimeout(timer);
    },
  };
}

async function request(url, method, path, body, bearer) {
  const headers = {};
  if (body !== undefined) headers["content-type"] = "application/json";
  if (bearer) headers.authorization = `Bearer ${bearer}`;
  const reply = await fetch(url + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await reply.text();
  return { status: reply.status, body: text ? JSON.parse(text) : null };
}

const names = (list) => list.map((entry) => entry.username).sort();

describe("the service stand-in with a state file", () => {
  it("keeps accounts, sessions and friends across a restart, and seeds Alex once", async () => {
    const stateFile = join(folder, "kept.json");
    const first = await startProcess(stateFile);
    const made = await request(first.url, "POST", "/api/auth/register", { username: "Steve", password: "geheim-1234" });
    assert.equal(made.status, 201, JSON.stringify(made.body));
    const asked = await request(first.url, "POST", "/api/friends/requests", { username: "Alex" }, made.body.accessToken);
    assert.equal(asked.status, 201, JSON.stringify(asked.body));
    // Alex accepts a moment later.
    for (let i = 0; i < 100; i++) {
      const friends = await request(first.url, "GET", "/api/friends", undefined, made.body.accessToken);
      if (friends.body.friends.length > 0) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    await first.stop();

    const second = await startProcess(stateFile);
    try {
      const cases = [
        { password: "geheim-1234", status: 200 },
        { password: "falsch-1234", status: 401, error: texts.wrongLogin },
      ];
      for (const { password, status, error } of cases) {
        const login = await request(second.url, "POST", "/api/auth/login", { username: "Steve", password });
        assert.equal(login.status, status, `${password}: ${JSON.stringify(login.body)}`);
        if (error) assert.equal(login.body.error, error);
        else assert.equal(login.body.user.id, made.body.user.id);
      }
      // The session from before the restart goes on, and Alex is still a friend.
      const refreshed = await request(second.url, "POST", "/api/auth/refresh", { refreshToken: made.body.refreshToken });
      assert.equal(refreshed.status, 200, JSON.stringify(refreshed.body));
      const friends = await request(second.url, "GET", "/api/friends", undefined, refreshed.body.accessToken);
      assert.deepEqual(names(friends.body.friends), ["Alex"]);
      const packs = await request(second.url, "GET", "/api/packs?scope=friends", undefined, refreshed.body.accessToken);
      assert.deepEqual(packs.body.map((pack) => pack.name), ["Hafenbau mit Alex"]);
      // A name taken before the restart stays taken.
      const again = await request(second.url, "POST", "/api/auth/register", { username: "Alex", password: "anders-1234" });
      assert.equal(again.status, 409);
      assert.equal(again.body.error, texts.nameTaken);
    } finally {
      await second.stop();
    }
  });

  it("starts empty, saying so, on a state file it cannot read, and starts afresh where there is none", async () => {
    const cases = [
      { name: "missing", content: null, says: null },
      { name: "broken", content: "{not json", says: "is no state file" },
      { name: "wrong shape", content: JSON.stringify({ users: "Steve" }), says: "is no state file" },
    ];
    for (const { name, content, says } of cases) {
      const stateFile = join(folder, `${name.replace(/ /g, "-")}.json`);
      if (content !== null) writeFileSync(stateFile, content);
      const service = await startProcess(stateFile);
      try {
        const login = await request(service.url, "POST", "/api/auth/login", { username: "Alex", password: "alex-passwort" });
        assert.equal(login.status, 200, `${name}: ${JSON.stringify(login.body)}`);
        if (says) assert.match(service.stderr(), new RegExp(says), name);
        else assert.equal(service.stderr(), "", name);
      } finally {
        await service.stop();
      }
      // What the service holds now is written back in the file's place.
      assert.equal(JSON.parse(readFileSync(stateFile, "utf8")).users.filter((user) => user.username === "Alex").length, 1, name);
    }
  });
});

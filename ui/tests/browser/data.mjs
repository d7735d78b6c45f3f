// Scripted back-end data for the browser tests: instances, accounts, and version and
// sign-in answers shaped from the real sample data in tests/fixtures/real.
import { readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const fixturesDir = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..", "..", "tests", "fixtures", "real");
const fixture = (relative) => JSON.parse(readFileSync(join(fixturesDir, relative), "utf8"));

const manifest = fixture("mojang/version_manifest_v2.trimmed.json");
/** `versions_minecraft` with snapshots: every manifest entry as {id, kind, releaseTime}. */
export const allVersions = manifest.versions.map((v) => ({ id: v.id, kind: v.type, releaseTime: v.releaseTime }));
/** `versions_minecraft` without snapshots. */
export const releaseVersions = allVersions.filter((v) => v.kind === "release");
/** `versions_loader` for Fabric: the real loader list as {id, stable}. */
export const fabricVersions = fixture("fabric/v2_versions_loader.trimmed.json").map((e) => ({ id: e.version, stable: e.stable }));

const device = fixture("msauth/device_code_response.json");
/** `auth_start_login`: the identity platform's real device-code answer, as the back end hands it on. */
export const deviceCode = {
  deviceCode: device.device_code,
  userCode: device.user_code,
  verificationUri: device.verification_uri,
  expiresIn: device.expires_in,
  interval: device.interval,
};

const day = 86_400;
const now = Math.floor(Date.UTC(2025, 5, 15, 10, 0, 0) / 1000);

export function instance(fields) {
  return {
    id: "i-survival",
    name: "Survival 1.21",
    mcVersion: "1.21.1",
    loader: "fabric",
    loaderVersion: "0.16.9",
    versionId: null,
    javaPath: null,
    memoryMinMb: 512,
    memoryMaxMb: 4096,
    jvmArgs: "",
    width: null,
    height: null,
    createdAt: now - 30 * day,
    lastPlayedAt: now - 2 * day,
    playTimeSecs: 12 * 3600 + 25 * 60,
    gameDir: "/home/spieler/.local/share/app.quarrytide.launcher/instances/i-survival/minecraft",
    iconUrl: null,
    ...fields,
  };
}

/** A small library of instances, newest first as the back end lists them. */
export const instances = [
  instance({}),
  instance({
    id: "i-create",
    name: "Create: Above and Beyond",
    mcVersion: "1.20.1",
    loader: "forge",
    loaderVersion: "47.1.0",
    lastPlayedAt: now - 5 * day,
    playTimeSecs: 41 * 3600,
  }),
  instance({
    id: "i-vanilla",
    name: "Vanilla 1.21.11",
    mcVersion: "1.21.11",
    loader: "vanilla",
    loaderVersion: null,
    lastPlayedAt: now - 9 * day,
    playTimeSecs: 95 * 60,
  }),
  instance({
    id: "i-neo",
    name: "NeoForge Technik",
    mcVersion: "1.21.1",
    loader: "neoforge",
    loaderVersion: "21.1.77",
    lastPlayedAt: null,
    playTimeSecs: 0,
  }),
  instance({ id: "i-quilt", name: "Quilt Skyblock", mcVersion: "1.20.1", loader: "quilt", loaderVersion: "0.26.4", lastPlayedAt: null, playTimeSecs: 0 }),
];

export function account(fields) {
  return {
    uuid: "069a79f444e94726a5befca90e38aaf5",
    username: "Steve_Builder",
    skinUrl: null,
    mcTokenExpiresAt: 4_102_444_800,
    addedAt: now - 40 * day,
    lastUsedAt: now - day,
    active: true,
    demo: false,
    ...fields,
  };
}

export const accounts = [
  account({}),
  account({ uuid: "853c80ef3c3749fdaa49938b674adae6", username: "Alex_Miner", active: false, mcTokenExpiresAt: now - day }),
  account({ uuid: "61699b2ed3274a019f1e0ea8c3f06bc6", username: "Player", active: false, demo: true, mcTokenExpiresAt: now - day }),
];

// A pixel face, so the screenshots show heads instead of broken images.
const face = [
  "11111111",
  "11111111",
  "12222221",
  "22222222",
  "23322332",
  "22244222",
  "22555522",
  "22222222",
];
const faceColours = { 1: "#3b2a1e", 2: "#c58b64", 3: "#ffffff", 4: "#8a5a3c", 5: "#6b3b2a" };
export const headSvg = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 8 8" shape-rendering="crispEdges">${face
  .flatMap((row, y) => [...row].map((c, x) => `<rect x="${x}" y="${y}" width="1" height="1" fill="${faceColours[c]}"/>`))
  .join("")}<rect x="1" y="4" width="1" height="1" fill="#4a6fb5"/><rect x="6" y="4" width="1" height="1" fill="#4a6fb5"/></svg>`;

/** Answers the avatar service's head images with the pixel face instead of refusing them. */
export async function serveHeads(page) {
  await page.route(/\/avatar\/[0-9a-f]{32}\/\d+$/, (route) =>
    route.fulfill({ status: 200, contentType: "image/svg+xml", body: headSvg }),
  );
}

// The environment the application runs in during the end-to-end tests: a
// fresh home with its own XDG folders, the test display and D-Bus session, a
// fake opener, and no proxy (nothing may leave the machine). The Microsoft
// client id is one of our own for the sign-in stand-in: the build's default is
// the nil GUID, which counts as not configured.
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));

export const standInClientId = "51a2d0c4-7e3b-4c1f-9a55-0d1e2f3a4b5c";

export function freshHome() {
  return mkdtempSync(join(tmpdir(), "quarrytide-e2e-"));
}

export function appEnv(home, extra = {}) {
  const env = {
    PATH: process.env.PATH,
    DISPLAY: process.env.DISPLAY,
    XAUTHORITY: process.env.XAUTHORITY,
    HOME: home,
    XDG_DATA_HOME: join(home, "data"),
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_STATE_HOME: join(home, "state"),
    XDG_CACHE_HOME: join(home, "cache"),
    XDG_RUNTIME_DIR: process.env.XDG_RUNTIME_DIR,
    DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS,
    QUARRYTIDE_OPENER: join(here, "fake-opener.sh"),
    QT_E2E_OPENER_LOG: join(home, "opener.log"),
    no_proxy: "*",
    QUARRYTIDE_MS_CLIENT_ID: standInClientId,
    ...extra,
  };
  for (const k of Object.keys(env)) if (env[k] === undefined) delete env[k];
  return env;
}

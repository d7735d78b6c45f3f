#!/usr/bin/env bash
# Fails with a plain message unless the Node.js on the PATH can build the front end.
# Its build tools (Vite, Vitest) run on Node.js 20.19 or newer of the 20 line, 22.12 or
# newer of the 22 line, and 24 or newer; not on 21 or 23.
set -euo pipefail

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "Node.js 20.19 or newer with npm is needed to build the front end; none was found." >&2
  exit 1
fi
if ! node -e '
  const [major, minor] = process.versions.node.split(".").map(Number);
  process.exit((major === 20 && minor >= 19) || (major === 22 && minor >= 12) || major >= 24 ? 0 : 1);'; then
  echo "Node.js 20.19 or newer is needed to build the front end (on the 22 line 22.12 or newer;" \
       "21 and 23 do not work); found $(node --version)." >&2
  exit 1
fi

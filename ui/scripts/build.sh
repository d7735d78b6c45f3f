#!/usr/bin/env bash
# Builds the front end into ui/dist, installing its packages from package-lock.json
# first when they are missing or older than the lock file. Usable from any folder
# (the executable's build calls it before embedding ui/dist).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/check-node.sh

if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
npm run build

#!/usr/bin/env bash
# Installs what is missing, builds QUARRYTIDE and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARRYTIDE_BUILD_TESTS=OFF >/dev/null
cmake --build build
if [ -x build/quarrytide ]; then
  exec build/quarrytide "$@"
fi
echo "The window is not built on this machine; starting the headless driver instead." >&2
exec build/quarrytide-driver "$@"

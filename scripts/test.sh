#!/usr/bin/env bash
# Installs what is missing, builds QUARRYTIDE with its tests and runs every test.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# How long each step took, for telling where the time of a run goes.
took() { echo "-- $1: $((SECONDS - step_start)) s"; step_start=$SECONDS; }
step_start=$SECONDS
scripts/deps.sh test || exit 1
took "dependencies"

build=${QUARRYTIDE_TEST_BUILD:-build-test}
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARRYTIDE_WERROR=ON -DQUARRYTIDE_DEBUG_INFO=OFF >/dev/null || exit 1
took "configure"
cmake --build "$build" -j "$jobs" || exit 1
took "build"

failed=()
suites=0

# Back-end tests, against a real Secret Service in a private D-Bus session
# with its own HOME (the keyring file lands there).
keyring_home=$(mktemp -d)
trap 'rm -rf "$keyring_home"' EXIT
echo "== back-end tests (ctest)"
suites=$((suites + 1))
HOME="$keyring_home" dbus-run-session -- bash -c '
  echo -n quarrytide-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  ctest --test-dir "$0" -j "$1" --output-on-failure --timeout 600
' "$build" "$jobs" 2> >(grep -v "Failed to set fd limit" >&2) || failed+=("back-end")
took "back-end tests"

if [ -f ui/package.json ]; then
  echo "== front-end tests (types, vitest, chromium)"
  suites=$((suites + 1))
  # The contract test compares the page's commands and records with the file
  # the back-end tests wrote (the command table and the replies they received).
  (cd ui && { [ -d node_modules ] || npm ci --no-audit --no-fund; } && npm run typecheck &&
    QUARRYTIDE_CONTRACT_FILE="$root/$build/contract.json" npm test) || failed+=("front-end")
  took "front-end tests"
fi

if [ -x tests/e2e/run.sh ]; then
  echo "== end-to-end tests (real window under Xvfb)"
  suites=$((suites + 1))
  tests/e2e/run.sh "$root/$build" || failed+=("end-to-end")
  took "end-to-end tests"
fi

echo "-- all: $SECONDS s"
echo "suites: $((suites - ${#failed[@]})) passed, ${#failed[@]} failed"
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi

#!/usr/bin/env bash
# Game output in the console, window against driver and a bare WebKitGTK window:
#   bench/console/run.sh <build-dir> [lines]
# The Java stand-in game prints `lines` (default 200000) lines as fast as it can,
# once under the headless driver and once in the real window under Xvfb (the
# instance's console open). Prints the time from the first to the last flood line
# in each, their ratio, the longest stretch the page's main thread went without
# an animation frame or a timer turn while the lines came in, the lines the shell
# left out for the page, and whether the lines the console keeps, the
# world-tunnel line and the log file on disk are complete. Then the stand-in
# prints QT_BENCH_RATE (default 100) lines a second with the console following:
# the CPU of the window's processes over QT_BENCH_SECONDS (default 10), beside a
# bare WebKitGTK window showing the same lines (bare_console.c). The load
# average stands beside each figure.
# Needs what tests/e2e/run.sh needs, the built quarrytide-driver, gcc and
# pkg-config (webkit2gtk-4.1); not run by CI.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 <build-dir> [lines]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)

for exe in quarrytide quarrytide-mocks quarrytide-driver; do
  [ -x "$build/$exe" ] || { echo "$0: $build/$exe is missing (build it first)" >&2; exit 1; }
done

export QT_E2E_BINARY="$build/quarrytide"
export QT_E2E_MOCKS="$build/quarrytide-mocks"
export QT_BENCH_DRIVER="$build/quarrytide-driver"
export QT_BENCH_LINES="${2:-200000}"
export QT_E2E_ARTIFACTS="$repo/test-artifacts"
export WEBKIT_DISABLE_COMPOSITING_MODE=1
export LIBGL_ALWAYS_SOFTWARE=1

keyring_home=$(mktemp -d)
trap 'rm -rf "$keyring_home"' EXIT
gcc -O2 -Wall -o "$keyring_home/bare_console" "$here/bare_console.c" $(pkg-config --cflags --libs webkit2gtk-4.1)
export QT_BENCH_BARE="$keyring_home/bare_console"
HOME="$keyring_home" timeout --kill-after=15 900 \
  xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  dbus-run-session -- bash -c '
    echo -n quarrytide-bench | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
    exec node "$@"
  ' bench "$here/console.mjs" 2> >(grep -v "Failed to set fd limit" >&2)

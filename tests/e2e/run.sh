#!/usr/bin/env bash
# Runs the end-to-end tests of the real window:
#   tests/e2e/run.sh <build-dir>
# Needs xvfb-run (xvfb, xauth), WebKitWebDriver (webkit2gtk-driver), xdotool and Node.js 20+.
# Starts its own X server and WebDriver and stops them again; bounded to 5 minutes.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 <build-dir>" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)

for tool in xvfb-run xauth WebKitWebDriver xdotool node; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing" >&2; exit 1; }
done
[ -x "$build/quarrytide" ] || { echo "$0: $build/quarrytide is missing (build it first)" >&2; exit 1; }

export QT_E2E_BINARY="$build/quarrytide"
export QT_E2E_ARTIFACTS="$repo/test-artifacts"
# WebKit's GPU paths have nothing to use under Xvfb.
export WEBKIT_DISABLE_COMPOSITING_MODE=1
export LIBGL_ALWAYS_SOFTWARE=1

exec timeout --kill-after=15 300 \
  xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  node --test --test-concurrency=1 --test-reporter=spec "$here/window.test.mjs"

#!/usr/bin/env bash
# Rendering and idle-memory figures of the window under Xvfb (not run in CI):
#   bench/render/run.sh BUILD_DIR [BUILD_DIR...]
# Each build's `quarrytide` is measured in turn (give the one before a change
# and the one after to compare them in one run), each beside a bare WebKitGTK
# window (bare_window.c) painting in the same mode as the window chose. Per
# build, one JSON line; every figure is {value, load}, load being the one-minute
# load average when it was taken:
#   firstPaint         {firstFrame, text, runs}: seconds from the start (no WebDriver)
#                      to the window's first frame and to the page's text on screen,
#                      fresh profile, median of five starts
#   rendering          the window's rendering mode ("software" or "default")
#   pagesCpu           % of one core on each page at rest (the skins page with a
#                      library skin on its 3D figure), in the order of a walk
#   skinFigure         how the figure was drawn ("3d" or "flat")
#   skinsUnmapped      the skins page with the window unmapped (minimised, another
#                      workspace): the page's visibilityState and the CPU
#   homePssBeforeWalkMiB, homePssAfterPagesWithoutFigureMiB, homePssAfterWalkMiB
#                      PSS of window + WebKit processes (and each one's share) on the
#                      home page before the walk, after every page but the skins page,
#                      and after the skins page too
#   signInWaitingCpu   % of one core, sign-in dialog waiting for the browser (spinner)
#   caretCpu           % of one core, creation dialog with the caret in its name field
#   consoleCpu         % of one core, an instance's console receiving one line a second
#   bare               the bare window: rendering, firstPaint, restCpu, idlePssMiB
# Then per build, 50 and 1,000 instances in the window (instances.mjs): how long
# the instances page takes to settle, and instances_list over the window's bridge
# beside the headless driver (the build's quarrytide-driver, else the first
# build's); and once, the same instances page in chromium (ui/bench).
# RENDER_SECONDS sets the length of each CPU sample (default 10).
# Needs xvfb-run, xdotool, WebKitWebDriver, dbus-run-session, gcc, pkg-config (webkit2gtk-4.1), Node.js 20.19+.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [BUILD_DIR...]" >&2
  exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gcc -O2 -Wall -o "$work/bare_window" "$here/bare_window.c" $(pkg-config --cflags --libs webkit2gtk-4.1)
dist="$repo/ui/dist"
[ -f "$dist/index.html" ] || (cd "$repo/ui" && npm run build >/dev/null)

for build in "$@"; do
  binary=$(cd "$build" && pwd)/quarrytide
  [ -x "$binary" ] || { echo "$0: $binary is missing" >&2; exit 1; }
  # The pixel reader of the end-to-end tests, from the build given (else the first).
  frames=$(cd "$build" && pwd)/quarrytide-window-frames
  [ -x "$frames" ] || frames=$(cd "$1" && pwd)/quarrytide-window-frames
  HOME="$work" timeout 900 xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
    dbus-run-session -- node "$here/measure.mjs" "$build" "$binary" "$frames" "$work/bare_window" "$dist" \
    2> >(grep -v "Failed to set fd limit" >&2)
  driver=$(cd "$build" && pwd)/quarrytide-driver
  [ -x "$driver" ] || driver=$(cd "$1" && pwd)/quarrytide-driver
  HOME="$work" timeout 900 xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
    dbus-run-session -- node "$here/instances.mjs" "$binary" "$driver" \
    2> >(grep -v "Failed to set fd limit" >&2)
done
(cd "$repo/ui" && node bench/instances-page.mjs)

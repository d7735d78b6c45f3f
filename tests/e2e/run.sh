#!/usr/bin/env bash
# Runs the end-to-end tests of the real window:
#   tests/e2e/run.sh <build-dir>
# Needs xvfb-run (xvfb, xauth), WebKitWebDriver (webkit2gtk-driver), xdotool, dbus-run-session,
# gnome-keyring, a JDK (for the game stand-in) and Node.js 20.19+.
# Starts its own X server, D-Bus session with an unlocked keyring, loopback service stand-ins
# and WebDriver, and stops them again; bounded to 20 minutes.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 <build-dir>" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)

for tool in xvfb-run xauth WebKitWebDriver xdotool node dbus-run-session gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing" >&2; exit 1; }
done
for exe in quarrytide quarrytide-mocks quarrytide-window-frames; do
  [ -x "$build/$exe" ] || { echo "$0: $build/$exe is missing (build it first)" >&2; exit 1; }
done

export QT_E2E_BINARY="$build/quarrytide"
export QT_E2E_MOCKS="$build/quarrytide-mocks"
export QT_E2E_FRAMES="$build/quarrytide-window-frames"
export QT_E2E_ARTIFACTS="$repo/test-artifacts"
# No rendering switches here: the window sees that Xvfb has no graphics
# processor and paints without accelerated compositing by itself.

# The keyring daemon keeps its file under its own HOME; the application gets a
# fresh home per test file anyway.
keyring_home=$(mktemp -d)
trap 'rm -rf "$keyring_home"' EXIT
HOME="$keyring_home" timeout --kill-after=15 1200 \
  xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  dbus-run-session -- bash -c '
    echo -n quarrytide-e2e | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
    exec node --test --test-concurrency=1 --test-reporter=spec "$@"
  ' e2e "$here/first-frame.test.mjs" "$here/window.test.mjs" "$here/page-security.test.mjs" "$here/main-road.test.mjs" "$here/loaders.test.mjs" "$here/content.test.mjs" "$here/skins.test.mjs" "$here/online.test.mjs" "$here/keyboard.test.mjs" 2> >(grep -v "Failed to set fd limit" >&2)

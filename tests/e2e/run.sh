#!/usr/bin/env bash
# Runs the end-to-end tests of the real window:
#   tests/e2e/run.sh <build-dir>
# Needs xvfb-run (xvfb, xauth), WebKitWebDriver (webkit2gtk-driver), xdotool, dbus-run-session,
# gnome-keyring, a JDK (for the game stand-in) and Node.js 20.19+.
# Every test file runs in a world of its own: its own X server, D-Bus session with an unlocked
# keyring, loopback service stand-ins and WebDriver, stopped again when the file ends. The files
# share nothing, so they run side by side, QT_E2E_JOBS at a time (by default one per two cores,
# at least two); the whole run is bounded to 20 minutes.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 <build-dir>" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)

for tool in xvfb-run xauth WebKitWebDriver xdotool node dbus-run-session gnome-keyring-daemon flock; do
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

# The one that counts the window's frames as they appear runs alone, first;
# the others side by side, the longest first so that the short ones fill the
# gaps at the end.
alone=(first-frame)
together=(loaders skins trial main-road online content console window page-security keyboard)
# A file not named above runs with the others, after them.
for path in "$here"/*.test.mjs; do
  name=$(basename "$path" .test.mjs)
  [[ " ${alone[*]} ${together[*]} " == *" $name "* ]] || together+=("$name")
done
files=("${alone[@]}" "${together[@]}")
jobs=${QT_E2E_JOBS:-$(( $(nproc) / 2 ))}
[ "$jobs" -ge 2 ] || jobs=2

# Per file: a folder that is the keyring daemon's HOME (the application gets
# a fresh home per test file anyway) and holds the file's output, shown in one
# piece when the file has ended.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export here work

# Each file looks for a free X display from a number of its own, ten apart, so
# that files starting at the same moment do not pick the same one.
declare -A display
for i in "${!files[@]}"; do display[${files[$i]}]=$((120 + 10 * i)); done
run_file() {
  local name=$1 display=$2 rc=0 start=$SECONDS
  mkdir -p "$work/$name"
  HOME="$work/$name" xvfb-run -n "$display" -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
    dbus-run-session -- bash -c '
      echo -n quarrytide-e2e | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
      exec node --test --test-reporter=spec "$0"
    ' "$here/$name.test.mjs" > "$work/$name.log" 2>&1 || rc=$?
  [ $rc -eq 0 ] || touch "$work/$name.failed"
  touch "$work/$name.ended"
  flock "$work" bash -c 'echo "== $0 ($1 s)"; grep -v "Failed to set fd limit" "$2"' \
    "$name.test.mjs" "$((SECONDS - start))" "$work/$name.log"
  return $rc
}
export -f run_file

# Runs the named files, at most $1 at a time, within what is left of the bound.
run_files() {
  local at_once=$1; shift
  local left=$((1200 - SECONDS))
  [ $left -gt 0 ] || return 1
  for name in "$@"; do echo "$name ${display[$name]}"; done | timeout --kill-after=15 $left xargs -P "$at_once" -L 1 bash -c 'run_file "$0" "$1"'
}

SECONDS=0
rc=0
run_files 1 "${alone[@]}" || rc=$?
run_files "$jobs" "${together[@]}" || rc=$?

failed=()
for name in "${files[@]}"; do
  if [ -f "$work/$name.log" ] && [ ! -f "$work/$name.ended" ]; then
    echo "== $name.test.mjs (stopped by the 20-minute bound)"
    grep -v "Failed to set fd limit" "$work/$name.log" || true
    failed+=("$name.test.mjs")
  elif [ ! -f "$work/$name.log" ] || [ -f "$work/$name.failed" ]; then
    failed+=("$name.test.mjs")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "end-to-end: ${#failed[@]} of ${#files[@]} test files failed or did not run: ${failed[*]}"
  exit 1
fi
echo "end-to-end: all ${#files[@]} test files passed"
exit $rc

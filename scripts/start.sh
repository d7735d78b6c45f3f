#!/usr/bin/env bash
# Installs what is missing, builds QUARRYTIDE and starts it.
#
#   scripts/start.sh [ARGS...]           the launcher, against the real services
#   scripts/start.sh --mocks [ARGS...]   the launcher against loopback stand-ins of every
#                                        service (sign-in, game files, Java, content
#                                        platforms, the QUARRYTIDE online service with
#                                        the seeded friend "Alex"), in a profile of its
#                                        own under build/mock-profile
set -euo pipefail
cd "$(dirname "$0")/.."

mocks=0
if [ "${1:-}" = "--mocks" ]; then
  mocks=1
  shift
fi

if [ $mocks -eq 0 ]; then
  scripts/deps.sh build
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARRYTIDE_BUILD_TESTS=OFF \
    -DQUARRYTIDE_BUILD_BENCH=OFF >/dev/null
  cmake --build build
  if [ -x build/quarrytide ]; then
    exec build/quarrytide "$@"
  fi
  echo "The window is not built on this machine; starting the headless driver instead." >&2
  exec build/quarrytide-driver "$@"
fi

# The stand-ins live with the tests (and need a JDK for the game stand-in).
scripts/deps.sh test
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARRYTIDE_BUILD_TESTS=ON >/dev/null
cmake --build build --target quarrytide quarrytide-mocks

profile=$(pwd)/build/mock-profile
mkdir -p "$profile"
endpoints="$profile/endpoints.json"
rm -f "$endpoints"
# Serves until its input ends: the pipe closes when this script ends.
exec 3> >(build/quarrytide-mocks "$endpoints")
for _ in $(seq 600); do
  [ -f "$endpoints" ] && break
  sleep 0.2
done
[ -f "$endpoints" ] || { echo "The stand-in services did not start." >&2; exit 1; }

# The online service stand-in (Node.js; its package comes with the front end's build).
# It keeps its accounts in the profile, so a restart signs in the same accounts.
service="$profile/service.json"
service_state="$profile/service-state.json"
rm -f "$service"
exec 4> >(node ui/tests/service/server.mjs --demo --demo-version 1.21.11 --lifetime-s 86400 \
  --address-file "$service" --state-file "$service_state" >/dev/null)
for _ in $(seq 100); do
  [ -f "$service" ] && break
  sleep 0.1
done
[ -f "$service" ] || { echo "The online service stand-in did not start." >&2; exit 1; }
QUARRYTIDE_API_URL=$(node -e 'process.stdout.write(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).url)' "$service")
export QUARRYTIDE_API_URL
echo "online service: $QUARRYTIDE_API_URL (friend \"Alex\" accepts requests, invites new friends and shares a pack with them)"
echo "                accounts, friends and shared packs are kept in $service_state (delete it to start afresh)"

export QUARRYTIDE_ENDPOINTS_FILE="$endpoints"
# The key the CurseForge stand-in expects (PlatformWorld::kCurseForgeKey).
export QUARRYTIDE_CURSEFORGE_API_KEY=quarrytide-mocks-curseforge-key
# A client id for the sign-in stand-in (the build's nil GUID counts as none).
export QUARRYTIDE_MS_CLIENT_ID=51a2d0c4-7e3b-4c1f-9a55-0d1e2f3a4b5c
# The world address the game stand-in prints in an instance with the world-tunnel mod
# e4mc, as the mod does once a world is open; the game then runs until it is stopped.
export QUARRYTIDE_STANDIN_TUNNEL="${QUARRYTIDE_STANDIN_TUNNEL:-trial-world}"
echo "world tunnel:   games with e4mc open their world as $QUARRYTIDE_STANDIN_TUNNEL.e4mc.link and run until stopped"
export XDG_DATA_HOME="$profile/data" XDG_CONFIG_HOME="$profile/config"
export XDG_STATE_HOME="$profile/state" XDG_CACHE_HOME="$profile/cache"
status=0
build/quarrytide "$@" || status=$?
exec 3>&- 4>&-
wait 2>/dev/null || true
exit $status

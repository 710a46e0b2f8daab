#!/usr/bin/env bash
# Runs a command in a network namespace of its own that has only a loopback interface, so
# tests can serve HTTPS on 127.0.0.1:443 (the port the "https://*" scope admits) without
# touching the machine's network or another test's servers. As root through `ip netns`;
# otherwise in a user namespace (`unshare -rn`).
set -uo pipefail
if [ "$(id -u)" -eq 0 ] && command -v ip >/dev/null 2>&1; then
  ns="tovemark-test-$$-$RANDOM"
  ip netns add "$ns" || exit 1
  trap 'ip netns delete "$ns" 2>/dev/null' EXIT
  ip -n "$ns" link set lo up || exit 1
  ip netns exec "$ns" "$@"
  exit $?
fi
exec unshare -rn sh -c 'ip link set lo up && exec "$@"' sh "$@"

#!/usr/bin/env bash
# Runs a command in a network namespace of its own that has only a loopback interface, so
# tests can serve HTTPS on 127.0.0.1:443 (the port the "https://*" scope admits) without
# touching the machine's network or another test's servers. As root through `ip netns`;
# otherwise, or where that is refused, in a user namespace (`unshare -rn`). Where the machine
# allows neither, it says so and exits 77, which ctest reports as skipped, not passed.
set -uo pipefail
if [ "$(id -u)" -eq 0 ] && command -v ip >/dev/null 2>&1; then
  ns="tovemark-test-$$-$RANDOM"
  if ip netns add "$ns" 2>/dev/null; then
    trap 'ip netns delete "$ns" 2>/dev/null' EXIT
    ip -n "$ns" link set lo up || exit 1
    ip netns exec "$ns" "$@"
    exit $?
  fi
fi
if ! unshare -rn true 2>/dev/null; then
  echo "netns-run: this machine allows no network namespace; the loopback HTTPS tests cannot run" >&2
  exit 77
fi
exec unshare -rn sh -c 'ip link set lo up && exec "$@"' sh "$@"

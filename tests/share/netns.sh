#!/usr/bin/env bash
# Runs a command in a network namespace of its own, with only the loopback interface up: whatever
# interfaces and routes the command makes there, no other program sees them, and they go with the
# namespace however the command ends. SHARE_NETNS tells the command where it is. As root.
# Usage: netns.sh COMMAND [ARGUMENT...]
set -euo pipefail
[ "$(id -u)" = 0 ] || { echo "netns.sh: needs root (ip netns add)"; exit 1; }
namespace="lesson-share-$$-$RANDOM"
ip netns add "$namespace"
trap 'ip netns del "$namespace" 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM HUP
ip -n "$namespace" link set lo up
status=0
SHARE_NETNS=$namespace ip netns exec "$namespace" "$@" || status=$?
exit "$status"

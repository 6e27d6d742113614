#!/usr/bin/env bash
# Runs a command in a network namespace of its own, with only a loopback
# interface. The suite's programs meet on 127.0.0.1:7802; inside, the tests
# and the demonstration neither disturb a service that the user runs on this
# machine nor mistake it (or anyone else's listener) for their own.
#
#   scripts/in-private-network.sh COMMAND [ARGUMENTS...]
#
# Making the namespace needs root. Without it the command runs on the
# machine's own loopback, after a warning; the exit status is the command's.
set -euo pipefail

if [ "$(id -u)" -eq 0 ] && unshare --net -- ip link set lo up 2>/dev/null; then
  exec unshare --net -- sh -c 'ip link set lo up && exec "$@"' in-private-network "$@"
fi
echo "in-private-network: cannot make a network namespace (it needs root); running on this machine's loopback," \
     "where a service already listening on 127.0.0.1:7802 gets in the way" >&2
exec "$@"

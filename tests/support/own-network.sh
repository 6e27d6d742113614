#!/bin/sh
# Runs one test program in a network namespace of its own, with only a
# loopback interface: each test that listens on or connects to the service's
# port 127.0.0.1:7802 then has that port to itself, and such tests run side
# by side. CTest runs the port's tests through this when the build was
# configured to (SKRIB_TEST_OWN_NETWORK, on for root); otherwise they take
# turns on one port through a resource lock.
#
#   own-network.sh PROGRAM [ARGUMENTS...]
exec unshare --net -- sh -c 'ip link set lo up && exec "$@"' own-network "$@"

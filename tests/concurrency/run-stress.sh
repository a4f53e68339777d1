#!/bin/sh
# Runs the concurrency stress program on a SoftHSM2 token store of its own,
# made fresh in a temporary folder and removed afterwards.
#   run-stress.sh <java> <class path> <bridge> <adapter> <softhsm2 module> <threads> <seconds> <seed>
# OSTREL_STRESS_PRELOAD, when set, is preloaded into the JVM only (the
# sanitizer runtime, for a bridge built with sanitizers).
set -eu
java=$1 classpath=$2 bridge=$3 adapter=$4 softhsm=$5 threads=$6 seconds=$7 seed=$8

work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-stress.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
. "$(dirname "$0")/../../tools/softhsm-store.sh"
softhsm_store "$work"

PKCS11_ADAPTER_MODULE=$softhsm
export PKCS11_ADAPTER_MODULE

preload=${OSTREL_STRESS_PRELOAD:-}
env ${preload:+LD_PRELOAD="$preload"} "$java" -Xcheck:jni \
  -Dcom.ostrel.pkcs11.library="$bridge" \
  -cp "$classpath" \
  com.ostrel.pkcs11.stress.ConcurrencyStress "$adapter" "$threads" "$seconds" "$seed"

#!/bin/sh
# Runs RememberedLookups in several fresh JVMs, each on a SoftHSM2 token store
# of its own: one thread, then threads released at once from a cold start.
#   run-lookups.sh <java> <class path> <bridge> <adapter> <softhsm2 module> <threads> <jvms>
set -eu
java=$1 classpath=$2 bridge=$3 adapter=$4 softhsm=$5 threads=$6 jvms=$7

work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-lookups.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
. "$(dirname "$0")/../../tools/softhsm-store.sh"

PKCS11_ADAPTER_MODULE=$softhsm
export PKCS11_ADAPTER_MODULE
preload=${OSTREL_STRESS_PRELOAD:-}

run() {
  rm -rf "$work/store"
  softhsm_store "$work/store"
  env ${preload:+LD_PRELOAD="$preload"} "$java" -Xcheck:jni \
    -Dcom.ostrel.pkcs11.library="$bridge" -cp "$classpath" \
    com.ostrel.pkcs11.stress.RememberedLookups "$adapter" "$@"
}

run single
i=0
while [ "$i" -lt "$jvms" ]; do
  run threads "$threads"
  i=$((i + 1))
done

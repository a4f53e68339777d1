#!/bin/sh
# Runs the end-to-end suite on a SoftHSM2 token store of its own, made fresh
# in a temporary folder and removed afterwards.
#   run-e2e.sh <java> <junit console jar> <host jar> <test jar> <bridge> <adapter> <softhsm2 module>
set -eu
java=$1 junit=$2 hostjar=$3 testjar=$4 bridge=$5 adapter=$6 softhsm=$7

work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-e2e.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
. "$(dirname "$0")/../../tools/softhsm-store.sh"
softhsm_store "$work"

# The module is reached through the adapter only; dates are read back in
# local standard time, so the zone is fixed.
PKCS11_ADAPTER_MODULE=$softhsm
TZ=UTC
export PKCS11_ADAPTER_MODULE TZ

"$java" -Xcheck:jni \
  -Dcom.ostrel.pkcs11.library="$bridge" \
  -Dcom.ostrel.e2e.adapter="$adapter" \
  -Dcom.ostrel.e2e.softhsm="$softhsm" \
  -jar "$junit" \
  --class-path "$hostjar:$testjar" \
  --scan-class-path "$testjar" \
  --fail-if-no-tests --disable-banner --disable-ansi-colors --details=tree

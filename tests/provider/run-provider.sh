#!/bin/sh
# Runs the provider's tests on a throwaway token: SoftHSM2 in a store of its own, or NSS's
# software token in a database of its own; both removed afterwards.
#   run-provider.sh <mode: softhsm2|nss> <java> <junit console jar> <host jar> <provider jar>
#                   <test jar> <bridge> <adapter> <module> <wycheproof dir> [junit selection...]
# The provider's library is the module's own path, passed in one system property
# (com.ostrel.provider.library); binding by path puts the 2.01 adapter in front by itself.
set -eu
mode=$1 java=$2 junit=$3 hostjar=$4 providerjar=$5 testjar=$6 bridge=$7 adapter=$8 module=$9
shift 9
vectors=$1
shift

work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-provider.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

case "$mode" in
  softhsm2)
    . "$(dirname "$0")/../../tools/softhsm-store.sh"
    softhsm_store "$work"
    pin=provider-pin-2222
    init=
    label="provider tests"
    softhsm_token "$label" "$pin"
    ;;
  nss)
    mkdir "$work/nss"
    init="configdir='sql:$work/nss'"
    pin=
    label="NSS Generic Crypto Services"
    ;;
  *)
    echo "run-provider.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac

if [ $# -eq 0 ]; then set -- --scan-class-path "$testjar"; fi
# More options for the JVM (such as -XX:+DisableExplicitGC) come in PROVIDER_JVM_OPTIONS.
# shellcheck disable=SC2086
"$java" -Xcheck:jni ${PROVIDER_JVM_OPTIONS:-} \
  -Dcom.ostrel.pkcs11.library="$bridge" -Dcom.ostrel.pkcs11.adapter="$adapter" \
  -Dcom.ostrel.provider.library="$module" \
  -Dcom.ostrel.provider.tokenLabel="$label" \
  -Dcom.ostrel.provider.pin="$pin" \
  -Dcom.ostrel.provider.initString="$init" \
  -Dcom.ostrel.provider.mode="$mode" \
  -Dcom.ostrel.wycheproof.dir="$vectors" \
  -Dcom.ostrel.provider.jars="$hostjar:$providerjar" \
  -jar "$junit" \
  --class-path "$hostjar:$providerjar:$testjar" \
  --fail-if-no-tests --disable-banner --disable-ansi-colors --details=tree "$@"

#!/bin/sh
# Runs the KeyStore suite on fresh tokens in a temporary folder, removed afterwards.
#   run-keystore.sh softhsm2|nss|remote <java bin dir> <junit console jar> <host:provider jars>
#                   <test jar> <bridge> <adapter> <softhsm2 module> <nss softoken> <p11-kit client>
# softhsm2: two SoftHSM2 tokens; nss: NSS's software token on a new database; remote: a
# SoftHSM2 token behind a p11-kit server that the test itself stops and starts.
# Each module is bound by its path (ks.library), with no environment variable: through a private
# instance of the 2.01 adapter, which the binding chooses by itself.
set -eu
kind=$1 bin=$2 junit=$3 jars=$4 testjar=$5 bridge=$6 adapter=$7 softhsm=$8 softokn=$9
shift 9
p11client=$1

work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-keystore.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
. "$(dirname "$0")/../../tools/softhsm-store.sh"
pin=$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')
second_pin=$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')
# The main SoftHSM2 token's security officer PIN is kept for the tests that mark certificates trusted.
so_pin=$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')
init=""
case "$kind" in
  softhsm2|remote)
    softhsm_store "$work"
    softhsm_token ks-main "$pin" "$so_pin"
    softhsm_token ks-second "$second_pin"
    token=ks-main
    module=$softhsm
    if [ "$kind" = remote ]; then
      module=$p11client
      P11_KIT_SERVER_ADDRESS="unix:path=$work/p11.sock"
      export P11_KIT_SERVER_ADDRESS
    fi
    ;;
  nss)
    mkdir "$work/db"
    printf '%s\n' "$pin" >"$work/pin"
    certutil -N -d "sql:$work/db" -f "$work/pin" >/dev/null
    rm -f "$work/pin"
    token="NSS Certificate DB"
    init="configdir='sql:$work/db'"
    module=$softokn
    ;;
  *) echo "unknown kind $kind" >&2; exit 2 ;;
esac
TZ=UTC
export TZ

# The PINs reach the test through a file only it reads, never a command line.
umask 077
printf 'pin=%s\nsecondPin=%s\n' "$pin" "$second_pin" >"$work/pins.properties"
case "$kind" in softhsm2|remote) printf 'soPin=%s\n' "$so_pin" >>"$work/pins.properties" ;; esac

"$bin/java" -Xcheck:jni \
  -Dcom.ostrel.pkcs11.library="$bridge" -Dcom.ostrel.pkcs11.adapter="$adapter" \
  -Dks.kind="$kind" -Dks.library="$module" -Dks.initString="$init" -Dks.token="$token" \
  -Dks.secondToken=ks-second -Dks.pins="$work/pins.properties" -Dks.work="$work" \
  -Dks.softhsm="$softhsm" -Dks.javaBin="$bin" -Dks.classPath="$jars:$testjar" \
  -jar "$junit" \
  --class-path "$jars:$testjar" \
  --scan-class-path "$testjar" \
  --fail-if-no-tests --disable-banner --disable-ansi-colors --details=tree

#!/bin/sh
# Runs one module test class in a JVM of its own, on a configuration made
# fresh in a temporary folder and removed afterwards. The module is reached
# through the 2.01 adapter only; nothing of the machine's own PKCS #11 or
# smart card configuration is read.
#   run-module.sh <name> <test class> <java> <junit console jar> <host jar> <test jar>
#                 <bridge> <adapter> <module> <softhsm2 module> <trust bundle>
set -eu
name=$1 class=$2 java=$3 junit=$4 hostjar=$5 testjar=$6 bridge=$7 adapter=$8 module=$9
shift 9
softhsm=$1 bundle=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-modules-$name.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

# Home, configuration, data and cache folders of the run's own.
mkdir "$work/home" "$work/config" "$work/data" "$work/cache"
HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
unset XDG_CONFIG_DIRS XDG_DATA_DIRS || true
# Dates are read back in local standard time, so the zone is fixed.
TZ=UTC
PKCS11_ADAPTER_MODULE=$module
export HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME TZ PKCS11_ADAPTER_MODULE

# A SoftHSM2 token store of the run's own (softhsm_store "$work").
. "$(dirname "$0")/../../tools/softhsm-store.sh"

as_user=""
properties=""
case "$name" in
  trust)
    properties="-Dcom.ostrel.modules.bundle=$bundle"
    ;;
  proxy)
    softhsm_store "$work"
    # The proxy's whole configuration: the user's, and only the user's,
    # naming SoftHSM2 as the one module. The module is a copy in the run's
    # folder, so that the test can tell it from any SoftHSM2 that a system
    # configuration names.
    mkdir -p "$work/config/pkcs11/modules" "$work/lib"
    cp "$softhsm" "$work/lib/libsofthsm2.so"
    echo "user-config: only" >"$work/config/pkcs11/pkcs11.conf"
    echo "module: $work/lib/libsofthsm2.so" >"$work/config/pkcs11/modules/ostrel-softhsm2.module"
    properties="-Dcom.ostrel.modules.tokendir=$work/tokens -Dcom.ostrel.modules.softhsm=$work/lib/libsofthsm2.so"
    if [ "$(id -u)" -eq 0 ]; then
      # p11-kit reads no user configuration in a process of root's: the JVM
      # runs as an unprivileged user, on copies of the bridge and the jars
      # inside the run's folder, which becomes that user's.
      uid=$(id -u nobody) gid=$(id -g nobody)
      cp "$bridge" "$adapter" "$hostjar" "$testjar" "$work/lib/"
      bridge=$work/lib/$(basename "$bridge") adapter=$work/lib/$(basename "$adapter")
      hostjar=$work/lib/$(basename "$hostjar") testjar=$work/lib/$(basename "$testjar")
      chown -R "$uid:$gid" "$work"
      as_user="setpriv --reuid=$uid --regid=$gid --clear-groups --"
      if ! $as_user test -r "$bridge"; then
        echo "run-module.sh: $work is out of the unprivileged user's reach; set TMPDIR to a folder all users can enter" >&2
        exit 1
      fi
    fi
    ;;
  opensc)
    # OpenSC's defaults, not the machine's opensc.conf; and a PC/SC client
    # whose daemon socket is in the run's folder, where nothing listens: no
    # reader can be attached, whether the machine runs a PC/SC daemon or not.
    echo "app default { }" >"$work/opensc.conf"
    OPENSC_CONF=$work/opensc.conf
    PCSCLITE_CSOCK_NAME=$work/pcscd.comm
    export OPENSC_CONF PCSCLITE_CSOCK_NAME
    ;;
  spy)
    softhsm_store "$work"
    # The spy logs every call it passes on to the module it names. Its log
    # holds the PINs of the throwaway token, and goes with the folder.
    PKCS11SPY=$softhsm PKCS11SPY_OUTPUT=$work/spy.log
    export PKCS11SPY PKCS11SPY_OUTPUT
    properties="-Dcom.ostrel.modules.spylog=$work/spy.log"
    ;;
  *)
    echo "run-module.sh: unknown module test $name" >&2
    exit 2
    ;;
esac

cd "$work"
# shellcheck disable=SC2086 # $as_user and $properties are word lists
$as_user "$java" -Xcheck:jni -XX:-UsePerfData \
  -Dcom.ostrel.pkcs11.library="$bridge" \
  -Dcom.ostrel.modules.adapter="$adapter" \
  -Dcom.ostrel.modules.module="$module" \
  $properties \
  -jar "$junit" \
  --class-path "$hostjar:$testjar" \
  --select-class "com.ostrel.pkcs11.modules.$class" \
  --fail-if-no-tests --disable-banner --details=tree

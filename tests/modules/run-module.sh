#!/bin/sh
# Runs one module test class in a JVM of its own, on a configuration made
# fresh in a temporary folder and removed afterwards. The module is reached
# through the 2.01 adapter only; nothing of the machine's own PKCS #11 or
# smart card configuration is read.
#   run-module.sh <name> <test class> <java> <junit console jar> <host jar> <test jar>
#                 <bridge> <adapter> <module> <softhsm2 module> <trust bundle> [NAME=path ...]
# The NAME=path settings name the programs and files a test needs besides
# its module (found by CMake); each becomes the shell variable NAME.
set -eu
name=$1 class=$2 java=$3 junit=$4 hostjar=$5 testjar=$6 bridge=$7 adapter=$8 module=$9
shift 9
softhsm=$1 bundle=$2
shift 2
for setting in "$@"; do
  case "${setting%%=*}" in
    TOKEN_TOOL | CERTUTIL | SWTPM | TCTI_SWTPM | SOFTHSM2_UTIL | P11KIT | \
      CAMLCRUSH_PROXYD | CAMLCRUSH_FILTER | BY_PATH | WYCHEPROOF_DIR)
      eval "${setting%%=*}=\${setting#*=}"
      ;;
    *)
      echo "run-module.sh: unknown setting ${setting%%=*}" >&2
      exit 2
      ;;
  esac
done

work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-modules-$name.XXXXXX")
# A daemon the run starts is stopped by its PID, before the folder goes.
daemon=""
stop_daemon() {
  if [ -n "$daemon" ]; then
    kill "$daemon" 2>/dev/null || true
    wait "$daemon" 2>/dev/null || true
    daemon=""
  fi
}
trap 'stop_daemon; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

# Waits up to 10 s for a daemon's unix socket; fails when the daemon ends first.
await_socket() {
  i=0
  while [ ! -S "$1" ]; do
    if ! kill -0 "$daemon" 2>/dev/null; then
      echo "run-module.sh: $2 ended before it listened on $1" >&2
      [ -f "$3" ] && cat "$3" >&2
      exit 1
    fi
    i=$((i + 1))
    if [ "$i" -gt 100 ]; then
      echo "run-module.sh: $2 did not listen on $1 within 10 s" >&2
      exit 1
    fi
    sleep 0.1
  done
}

# A throwaway SoftHSM2 token with the PINs the remote-token tests use.
remote_token() {
  softhsm_store "$work"
  "$SOFTHSM2_UTIL" --init-token --free --label remote --so-pin remote-so-0000 --pin remote-user-1111 >/dev/null
}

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
# p11-kit reads no user configuration in a process of root's: under root the
# JVM runs as an unprivileged user, on copies of the bridge and the jars
# inside the run's folder, which becomes that user's.
unprivileged() {
  [ "$(id -u)" -eq 0 ] || return 0
  uid=$(id -u nobody) gid=$(id -g nobody)
  mkdir -p "$work/lib"
  cp "$bridge" "$adapter" "$hostjar" "$testjar" "$work/lib/"
  bridge=$work/lib/$(basename "$bridge") adapter=$work/lib/$(basename "$adapter")
  hostjar=$work/lib/$(basename "$hostjar") testjar=$work/lib/$(basename "$testjar")
  chown -R "$uid:$gid" "$work"
  as_user="setpriv --reuid=$uid --regid=$gid --clear-groups --"
  if ! $as_user test -r "$bridge"; then
    echo "run-module.sh: $work is out of the unprivileged user's reach; set TMPDIR to a folder all users can enter" >&2
    exit 1
  fi
}
properties=""
then_class=""  # a second test class, in a JVM of its own once the first has ended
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
    unprivileged
    ;;
  registry)
    # p11-kit's registry as the machine has it, with the user's folder of the
    # run's own, where the test writes (and removes) registrations; SoftHSM2's
    # store is the run's, NSS's database a new folder the registration names.
    softhsm_store "$work"
    "$SOFTHSM2_UTIL" --init-token --free --label registry-hsm --so-pin registry-so-0000 \
      --pin registry-user-1111 >/dev/null
    mkdir -p "$work/config/pkcs11/modules" "$work/nssdb" "$work/lib"
    properties="-Dcom.ostrel.modules.userfolder=$work/config/pkcs11 -Dcom.ostrel.modules.nssdb=$work/nssdb"
    unset PKCS11_ADAPTER_MODULE
    unprivileged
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
  nss)
    # NSS's software token reads its configuration from the initialisation
    # arguments; its databases are made in the empty folder on first use.
    mkdir "$work/nssdb"
    PKCS11_ADAPTER_INIT_ARGS="configdir='sql:$work/nssdb'"
    export PKCS11_ADAPTER_INIT_ARGS
    properties="-Dcom.ostrel.modules.nssdb=$work/nssdb -Dcom.ostrel.modules.certutil=$CERTUTIL"
    ;;
  nss-mechanisms)
    mkdir "$work/nssdb"
    PKCS11_ADAPTER_INIT_ARGS="configdir='sql:$work/nssdb'"
    export PKCS11_ADAPTER_INIT_ARGS
    properties="-Dcom.ostrel.modules.wycheproof=$WYCHEPROOF_DIR"
    ;;
  softhsm-mechanisms)
    softhsm_store "$work"
    ;;
  tpm2)
    # A software TPM of the run's own on a unix socket (the client finds
    # the control socket by its name: the same path plus .ctrl), and the token store.
    mkdir "$work/tpm" "$work/store"
    "$SWTPM" socket --tpm2 --server "type=unixio,path=$work/tpm.sock" \
      --ctrl "type=unixio,path=$work/tpm.sock.ctrl" --flags not-need-init,startup-clear \
      --tpmstate "dir=$work/tpm" >"$work/swtpm.log" 2>&1 &
    daemon=$!
    await_socket "$work/tpm.sock" swtpm "$work/swtpm.log"
    TPM2_PKCS11_TCTI="$TCTI_SWTPM:path=$work/tpm.sock" TPM2_PKCS11_STORE=$work/store
    export TPM2_PKCS11_TCTI TPM2_PKCS11_STORE
    # Then the token tool on the token the first class made.
    properties="-Dcom.ostrel.modules.tokentool=$TOKEN_TOOL"
    then_class=Tpm2TokenToolTest
    ;;
  p11kit-remote)
    # p11-kit's server offers the SoftHSM2 token on a unix socket; the
    # client module, bound through the adapter, reaches it there.
    remote_token
    "$P11KIT" server -f -n "$work/p11kit.sock" --provider "$softhsm" "pkcs11:token=remote" \
      >"$work/p11kit.log" 2>&1 &
    daemon=$!
    await_socket "$work/p11kit.sock" "p11-kit server" "$work/p11kit.log"
    P11_KIT_SERVER_ADDRESS="unix:path=$work/p11kit.sock"
    export P11_KIT_SERVER_ADDRESS
    properties="-Dcom.ostrel.modules.tokentool=$TOKEN_TOOL"
    ;;
  camlcrush)
    # The filtering proxy with SoftHSM2 behind it on a unix socket. Its
    # filter starts from the package's own, naming SoftHSM2 as the one
    # module, and gets a wrapping key drawn for this run (the package's
    # example key is public).
    remote_token
    key=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    sed -e "s|^modules = .*|modules = [(\"softhsm\", \"$softhsm\")]|" \
      -e 's|^forbidden_mechanisms = .*|forbidden_mechanisms = [("softhsm", [CKM_RSA_X_509])]|' \
      -e '/^wrapping_format_key = /d' "$CAMLCRUSH_FILTER" >"$work/filter.conf"
    echo "wrapping_format_key = \"$key\"" >>"$work/filter.conf"
    mkdir "$work/netplex"
    cat >"$work/proxyd.conf" <<CONF
netplex {
  controller {
    max_level = "warning";
    socket_directory = "$work/netplex";
    logging { type = "stderr"; };
  };
  service {
    name = "PKCS#11 Filtering Proxy";
    conn_limit = 1;
    protocol {
      name = "rpc_pkcs11";
      address { type = "local"; path = "$work/proxyd.sock"; };
    };
    processor {
      type = "rpc_pkcs11";
      filter_config = "$work/filter.conf";
      use_ssl = false;
    };
    workload_manager {
      type = "dynamic";
      max_jobs_per_thread = 1;
      min_free_jobs_capacity = 1;
      max_free_jobs_capacity = 1;
      max_threads = 16;
    };
  }
}
CONF
    "$CAMLCRUSH_PROXYD" -fg -conf "$work/proxyd.conf" >"$work/proxyd.log" 2>&1 &
    daemon=$!
    await_socket "$work/proxyd.sock" pkcs11proxyd "$work/proxyd.log"
    PKCS11PROXY_SOCKET_PATH=$work/proxyd.sock PKCS11PROXY_LIBNAME=softhsm
    export PKCS11PROXY_SOCKET_PATH PKCS11PROXY_LIBNAME
    # Caml Crush does not carry CK_GCM_PARAMS: the connection breaks at the first
    # AES-GCM init and every later call answers -1. The self-test leaves it out.
    properties="-Dcom.ostrel.modules.tokentool=$TOKEN_TOOL -Dcom.ostrel.modules.without=CKM_AES_GCM"
    ;;
  several-by-path | lifecycle)
    # SoftHSM2 and NSS's software token, bound by path in one JVM.
    softhsm_store "$work"
    mkdir "$work/nssdb"
    properties="-Dcom.ostrel.modules.softhsm=$softhsm -Dcom.ostrel.modules.nssdb=$work/nssdb"
    BY_PATH=1
    ;;
  nssckbi)
    # NSS's built-in root certificates; its list says 2.1: bound directly.
    properties="-Dcom.ostrel.modules.direct=true"
    ;;
  cackey)
    # CACKey's built-in certificates need no reader; no PC/SC daemon is reached.
    PCSCLITE_CSOCK_NAME=$work/pcscd.comm
    export PCSCLITE_CSOCK_NAME
    properties=""
    ;;
  *)
    echo "run-module.sh: unknown module test $name" >&2
    exit 2
    ;;
esac

# Bound by path: the JVM gets no variable naming a module, and the
# initialisation string the adapter would have had as a property.
if [ -n "${BY_PATH:-}" ]; then
  properties="$properties -Dcom.ostrel.modules.init=${PKCS11_ADAPTER_INIT_ARGS:-}"
  unset PKCS11_ADAPTER_MODULE PKCS11_ADAPTER_INIT_ARGS
  then_class=""
fi

cd "$work"
run_class() {
  # shellcheck disable=SC2086 # $as_user and $properties are word lists
  $as_user "$java" -Xcheck:jni -XX:-UsePerfData \
    -Dcom.ostrel.pkcs11.library="$bridge" \
    -Dcom.ostrel.modules.adapter="$adapter" \
    -Dcom.ostrel.modules.module="$module" \
    $properties \
    -jar "$junit" \
    --class-path "$hostjar:$testjar" \
    --select-class "com.ostrel.pkcs11.modules.$1" \
    --fail-if-no-tests --disable-banner --details=tree
}
status=0
run_class "$class" || status=$?
if [ "$status" -eq 0 ] && [ -n "$then_class" ]; then
  run_class "$then_class" || status=$?
fi
stop_daemon
exit "$status"

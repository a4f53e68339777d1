#!/usr/bin/env bash
# The demo: runs the token tool of a build against a throwaway SoftHSM2 token, through the
# 2.01 adapter (SoftHSM2 says 2.40; the bridge binds 2.0 and 2.01 modules), then the security
# provider on the same token (tools/demo/ProviderDemo.java).
# usage: tools/demo.sh BUILD_DIR [token-tool options...]
# With --module among the options the tool runs on that module as it is: no throwaway
# token, and the caller's own PKCS11_PIN, PKCS11_ADAPTER_MODULE and SOFTHSM2_CONF.
set -euo pipefail

if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  cat <<'HELP'
usage: ./run demo [--slot ID | --token LABEL] [--no-selftest] [--token-objects]
                  [--without MECHANISM,...]
       ./run demo --module PATH [token tool options...]

Builds the bridge, the 2.01 adapter, the token tool and both jars, makes a throwaway
SoftHSM2 token "demo" in a temporary folder (removed afterwards) with a new random PIN,
and runs the token tool on it: the module, its slots, the token and its mechanisms,
then a self-test with session objects only. Then the security provider works on the
same token: an EC key pair made there, a signature the JDK verifies, an AES key
stored in the token's KeyStore and used, the KeyStore listed.

  --no-selftest    the tables only: no session, no login, no provider
  --slot ID, --token LABEL, --token-objects, --without MECHANISM,...
                   passed to the token tool (build/tools/cli/token-tool --help)
  --module PATH    no throwaway token: the token tool on that module, with your own
                   PKCS11_PIN, PKCS11_ADAPTER_MODULE and SOFTHSM2_CONF
  -h, --help       this text (nothing is built)

Exit status: the token tool's (0 all well, 1 a self-test step failed, 2 usage error,
3 nothing to test), else the provider's part's (0 all well); 1 also when the build or
the token could not be made.
HELP
  exit 0
fi

BUILD=${1:?usage: tools/demo.sh BUILD_DIR [token-tool options...]}
shift
BUILD=$(cd "$BUILD" && pwd)
TOOL="$BUILD/tools/cli/token-tool"
ADAPTER="$BUILD/tools/adapter/libpkcs11adapter.so"
JARS="$BUILD/ostrel-pkcs11.jar:$BUILD/provider/ostrel-pkcs11-provider.jar"
DEMO_JAR="$BUILD/tools/demo/provider-demo.jar"

die() { echo "demo: $*" >&2; exit 1; }

[ -x "$TOOL" ] || die "no token tool in $BUILD (build it first: cmake --build $BUILD)"

for arg in "$@"; do
  case "$arg" in
    --module|--module=*)
      echo "demo: --module given: running the token tool on that module, without a throwaway token"
      exec "$TOOL" "$@"
      ;;
  esac
done

[ -f "$ADAPTER" ] || die "the 2.01 adapter is not built: $ADAPTER is missing"
. "$(dirname "$0")/softhsm-store.sh"
command -v softhsm2-util >/dev/null || die "softhsm2-util not found (apt-get install softhsm2)"
SOFTHSM=$(softhsm_module)
[ -n "$SOFTHSM" ] || die "libsofthsm2.so not found (apt-get install libsofthsm2)"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/token-tool-demo.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
softhsm_store "$WORK"

# A throwaway user PIN, new on every run; it reaches the tool through PKCS11_PIN only.
USER_PIN=$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')
softhsm_token demo "$USER_PIN" 2>"$WORK/init.err" ||
  { cat "$WORK/init.err" >&2; die "softhsm2-util could not initialise the throwaway token"; }

echo "demo: throwaway SoftHSM2 token \"demo\" in $WORK (removed afterwards)"
echo "demo: PKCS11_ADAPTER_MODULE=$SOFTHSM token-tool${*:+ $*}"
echo
status=0
# Without --module the tool binds the adapter of the build, which loads SoftHSM2.
PKCS11_ADAPTER_MODULE="$SOFTHSM" PKCS11_PIN="$USER_PIN" "$TOOL" "$@" || status=$?
[ "$status" -eq 0 ] || exit "$status"
for arg in "$@"; do [ "$arg" = --no-selftest ] && exit 0; done

# The provider on the same token, configured as a program would configure it.
[ -f "$DEMO_JAR" ] || die "the provider's demo is not built: $DEMO_JAR is missing"
cat >"$WORK/token.cfg" <<CFG
name = demo
library = $SOFTHSM
tokenLabel = "demo"
CFG
JAVA=${JAVA_HOME:+$JAVA_HOME/bin/}java
echo
echo "demo: the security provider on the same token (tools/demo/ProviderDemo.java, configured by $WORK/token.cfg)"
PKCS11_PIN="$USER_PIN" "$JAVA" --enable-native-access=ALL-UNNAMED -cp "$JARS:$DEMO_JAR" \
  com.ostrel.pkcs11.demo.ProviderDemo "$WORK/token.cfg"

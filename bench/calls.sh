#!/usr/bin/env bash
# Cryptoki calls per operation, ours and the JDK's PKCS #11 provider (SunPKCS11), counted by
# OpenSC's call-recording module (pkcs11-spy, package opensc-pkcs11) in front of SoftHSM2 on a
# throwaway token. Each operation runs in a JVM of its own, once with 0 and once with COUNT
# operations after one warm-up; the difference of the recorded calls, divided by COUNT, is the
# cost of one operation. Writes bench/results/calls.md (a Markdown table) and prints it.
#
# usage: bench/calls.sh BUILD_DIR [COUNT (default 20)]
set -euo pipefail

BUILD=${1:?usage: bench/calls.sh BUILD_DIR [COUNT]}
BUILD=$(cd "$BUILD" && pwd)
COUNT=${2:-20}
BENCH=$(cd "$(dirname "$0")" && pwd)
RESULTS="$BENCH/results"

die() { echo "calls: $*" >&2; exit 1; }

cmake --build "$BUILD" --target bench-all -j4 >/dev/null || cmake --build "$BUILD" --target bench-all
JAVA_HOME=${JAVA_HOME:-$(dirname "$(dirname "$(readlink -f "$(command -v javac)")")")}
JAVA="$JAVA_HOME/bin/java"
SPY=$(dpkg -L opensc-pkcs11 2>/dev/null | grep '/pkcs11-spy\.so$' | head -n1 || true)
[ -n "$SPY" ] && [ -f "$SPY" ] || die "pkcs11-spy.so not found (apt-get install opensc-pkcs11)"
. "$BENCH/../tools/softhsm-store.sh"
SOFTHSM=$(softhsm_module)
[ -n "$SOFTHSM" ] || die "libsofthsm2.so not found (apt-get install libsofthsm2)"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/calls.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
softhsm_store "$WORK"
BENCH_PIN=$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')
softhsm_token calls "$BENCH_PIN" 2>"$WORK/init.err" ||
  { cat "$WORK/init.err" >&2; die "softhsm2-util could not initialise the token"; }
# The spy records every call it passes on to SoftHSM2; ours binds it by path (the 2.01
# adapter in front), SunPKCS11 directly.
export BENCH_PIN BENCH_TOKEN_LABEL=calls PKCS11SPY="$SOFTHSM"
export BENCH_PROVIDER_LIBRARY="$SPY" BENCH_JDK_LIBRARY="$SPY"
CP="$BUILD/ostrel-pkcs11.jar:$BUILD/provider/ostrel-pkcs11-provider.jar:$BUILD/bench/ostrel-bench-provider.jar"

# The recorded calls of one run, one function name a line.
recorded() {
  local log=$WORK/spy.log
  : >"$log"
  PKCS11SPY_OUTPUT="$log" "$JAVA" "-Dcom.ostrel.pkcs11.library=$BUILD/libpkcs11.so" -cp "$CP" \
    com.ostrel.pkcs11.bench.provider.CallCounts "$1" "$2" "$3" >"$WORK/run.out" 2>&1 ||
    { cat "$WORK/run.out" >&2; die "$1 $2 failed"; }
  grep -oE '^[0-9]+: C_[A-Za-z]+' "$log" | sed 's/^[0-9]*: //'
}

# Calls per operation: "N (C_X n, C_Y m, ...)" from the difference of the two runs.
per_operation() {
  recorded "$1" "$2" 0 | sort | uniq -c >"$WORK/base"
  recorded "$1" "$2" "$COUNT" | sort | uniq -c >"$WORK/many"
  awk -v n="$COUNT" '
    FNR == NR { base[$2] = $1; next }
    { d = $1 - base[$2]; if (d != 0) { per[$2] = d / n; total += d / n } }
    END {
      s = ""  # the starts first, then the rest
      for (f in per) if (f ~ /Init$/) s = s (s == "" ? "" : ", ") sprintf("%s %g", f, per[f])
      for (f in per) if (f !~ /Init$/) s = s (s == "" ? "" : ", ") sprintf("%s %g", f, per[f])
      printf "%g (%s)\n", total, s
    }' "$WORK/base" "$WORK/many"
}

{
  echo "| operation | OstrelPKCS11 calls | SunPKCS11 calls |"
  echo "|---|---|---|"
  for op in sign verify verify-false gcm-encrypt gcm-decrypt hmac digest keypair; do
    echo "| $op | $(per_operation ours "$op") | $(per_operation jdk "$op") |"
  done
} >"$WORK/calls.md"
mkdir -p "$RESULTS"
cp "$WORK/calls.md" "$RESULTS/calls.md"
cat "$RESULTS/calls.md"

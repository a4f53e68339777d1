#!/usr/bin/env bash
# The Java program of the README's "Using it from Java", taken from README.md as printed,
# compiles against the host jar and runs against SoftHSM2 (through the adapter) with no
# property: the bridge is found beside the jar.
# usage: readme_example_test.sh README JAVA JAVAC HOST_JAR ADAPTER SOFTHSM2_MODULE SOFTHSM2_UTIL
set -u
README=$1 JAVA=$2 JAVAC=$3 JAR=$4 ADAPTER=$5 SOFTHSM=$6 UTIL=$7
WORK=$(mktemp -d "${TMPDIR:-/tmp}/readme-test.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; for f in out err; do [ -f "$WORK/$f" ] && { echo "--- $f:"; cat "$WORK/$f"; }; done; exit 1; }

# The first java block after the heading.
awk '/^## Using it from Java/ {section = 1} section && /^```java$/ {inside = 1; next}
     inside && /^```$/ {exit} inside {print}' "$README" >"$WORK/Example.java"
grep -q "public class Example" "$WORK/Example.java" || fail "no Java program named Example in the README's Java section"
"$JAVAC" -Xlint:all -d "$WORK" -cp "$JAR" "$WORK/Example.java" >"$WORK/out" 2>"$WORK/err" ||
  fail "the README's program does not compile"

[ -f "$SOFTHSM" ] && [ -x "$UTIL" ] || fail "SoftHSM2 not found"
. "$(dirname "$0")/../../tools/softhsm-store.sh"
softhsm_store "$WORK/store"
PIN="user-$RANDOM$RANDOM"
"$UTIL" --init-token --free --label example --so-pin "so-$RANDOM" --pin "$PIN" >/dev/null 2>"$WORK/err" ||
  fail "softhsm2-util could not initialise the token"

status=0
env -u JAVA_TOOL_OPTIONS PKCS11_ADAPTER_MODULE="$SOFTHSM" PKCS11_PIN="$PIN" \
  "$JAVA" --enable-native-access=ALL-UNNAMED -Xcheck:jni -cp "$JAR:$WORK" Example "$ADAPTER" \
  >"$WORK/out" 2>"$WORK/err" </dev/null || status=$?
[ "$status" -eq 0 ] || fail "the README's program exited with $status"
grep -q -F 'SHA-1 of "abc": 20 bytes; DES3-CBC: 64 bytes' "$WORK/out" || fail "unexpected output"
! grep -q -E "WARNING|FATAL ERROR in native method" "$WORK/out" "$WORK/err" || fail "the JVM warned"
echo "PASS: the README's Java program compiles and runs"

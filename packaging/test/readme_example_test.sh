#!/usr/bin/env bash
# The README's commands as printed: the throwaway token of "A throwaway token", then the Java
# program of "Using it from Java" and the commands after it, compiled and run in one shell in
# a fresh folder that holds the build as build/. The program must print its line; any JNI check
# warning (-Xcheck:jni, given through JDK_JAVA_OPTIONS) fails the test.
# usage: readme_example_test.sh README JAVA JAVAC HOST_JAR ADAPTER SOFTHSM2_MODULE SOFTHSM2_UTIL
set -u
README=$1 JAVA=$2 JAVAC=$3 JAR=$4 ADAPTER=$5 SOFTHSM=$6 UTIL=$7
WORK=$(mktemp -d "${TMPDIR:-/tmp}/readme-test.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; for f in out err; do [ -f "$WORK/$f" ] && { echo "--- $f:"; cat "$WORK/$f"; }; done; exit 1; }

# The first block of a kind after a heading.
block() { # heading kind
  awk -v heading="$1" -v fence="\`\`\`$2" '$0 == heading {section = 1; next}
    section && /^## / {exit} section && $0 == fence {inside = 1; next}
    inside && /^```$/ {exit} inside {print}' "$README"
}
block "## A throwaway token" sh >"$WORK/token.sh"
block "## Using it from Java" java >"$WORK/Example.java"
# The commands after the program: the first sh block that follows the java one.
awk '$0 == "## Using it from Java" {section = 1; next} section && /^## / {exit}
     section && /^```java$/ {java = 1} java && /^```sh$/ {inside = 1; next}
     inside && /^```$/ {exit} inside {print}' "$README" >"$WORK/run.sh"
grep -q "softhsm2-util --init-token" "$WORK/token.sh" || fail "no token commands in the README's \"A throwaway token\""
grep -q "public class Example" "$WORK/Example.java" || fail "no Java program named Example in the README's Java section"
grep -q "java .*Example" "$WORK/run.sh" || fail "no command running Example after the program"

[ -f "$SOFTHSM" ] && [ -x "$UTIL" ] || fail "SoftHSM2 not found"
BUILD=$(dirname "$JAR")
[ "$(readlink -f "$BUILD/tools/adapter/libpkcs11adapter.so")" = "$(readlink -f "$ADAPTER")" ] ||
  fail "the adapter is not where the README says: $BUILD/tools/adapter/libpkcs11adapter.so"
ln -s "$BUILD" "$WORK/build"

status=0
(cd "$WORK" && env -u JAVA_TOOL_OPTIONS -u SOFTHSM2_CONF -u PKCS11_PIN -u PKCS11_ADAPTER_MODULE \
  PATH="$(dirname "$JAVAC"):$(dirname "$JAVA"):$PATH" JDK_JAVA_OPTIONS="-Xcheck:jni" \
  bash -e -c '. ./token.sh; . ./run.sh') >"$WORK/out" 2>"$WORK/err" </dev/null || status=$?
[ "$status" -eq 0 ] || fail "the README's commands exited with $status"
grep -q -F 'SHA-1 of "abc": 20 bytes; DES3-CBC: 64 bytes' "$WORK/out" || fail "unexpected output"
! grep -q -E "WARNING|FATAL ERROR in native method" "$WORK/out" "$WORK/err" || fail "the JVM warned"
[ -d "$WORK/tokens" ] && [ -n "$(ls -A "$WORK/tokens")" ] || fail "the token was not made in ./tokens"
echo "PASS: the README's token commands and Java program run as printed"

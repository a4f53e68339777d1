#!/usr/bin/env bash
# The README's commands and programs as printed, one recipe per run: the sections a recipe
# names are read in order, each ```sh block becomes commands and each ```java block the file
# its public class names, written where the commands stand at that point; all of it runs in one
# shell, in a fresh folder that stands for the clone (it holds the build as build/), from the
# throwaway token on. "Any folder" recipes run in another folder. Every Java program runs under
# -Xcheck:jni (JDK_JAVA_OPTIONS), and any JNI warning fails the run.
# usage: readme_test.sh RECIPE README BUILD JAVA JAVAC SOFTHSM2_MODULE SOFTHSM2_UTIL
set -u
RECIPE=$1 README=$2 BUILD=$3 JAVA=$4 JAVAC=$5 SOFTHSM=$6 UTIL=$7
WORK=$(mktemp -d "${TMPDIR:-/tmp}/readme-test.XXXXXX")
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$WORK"' EXIT
fail() { echo "FAIL [$RECIPE]: $*"; for f in script out err; do [ -f "$WORK/$f" ] && { echo "--- $f:"; cat "$WORK/$f"; }; done; exit 1; }

# The fenced blocks of one section (its heading to the next heading of its level or above), as
# commands: sh blocks as they are, java blocks as a here-document into their class's file.
section() { # heading
  awk -v heading="$1" '
    BEGIN { level = index(heading, " ") - 1 }
    $0 == heading { inside = 1; next }
    inside && fence == "" && /^#+ / { n = index($0, " ") - 1; if (n <= level) exit }
    inside && fence == "" && /^```(sh|java)$/ { fence = substr($0, 4); body = ""; next }
    inside && fence != "" && /^```$/ {
      if (fence == "sh") printf "%s", body
      else { match(body, /public class [A-Za-z0-9_]+/); name = substr(body, RSTART + 13, RLENGTH - 13)
             printf "cat > %s.java <<'"'"'README_JAVA'"'"'\n%sREADME_JAVA\n", name, body }
      fence = ""; found = 1; next }
    fence != "" { body = body $0 "\n" }
    END { if (!found) exit 3 }' "$README"
}
add() { # heading...: the sections' commands, in order
  for heading in "$@"; do
    section "$heading" >>"$WORK/script" || fail "no commands or program under \"$heading\" in the README"
  done
}
# What the README's first commands name; a machine that differs fails rather than passing.
[ -f "$SOFTHSM" ] && [ -x "$UTIL" ] || fail "SoftHSM2 not found"
[ "$(readlink -f "$SOFTHSM")" = "$(readlink -f /usr/lib/softhsm/libsofthsm2.so)" ] ||
  fail "the README names /usr/lib/softhsm/libsofthsm2.so, but SoftHSM2's module is $SOFTHSM"

: >"$WORK/script"
add "## A throwaway token"
case "$RECIPE" in
  binding) add "## The binding's own API"; expect=('SHA-256 of "abc": 32 bytes; AES-256-GCM: 80 bytes') ;;
  provider) add "### Configuration" "### Signing, verifying and encrypting"
    expect=('SHA256withECDSA verified by the JDK: true; AES-256-GCM opened: true') ;;
  modules) add "### Configuration" "### Finding the provider: class path, module path, java.security and jlink"
    expect=('OstrelPKCS11-SoftHSM from module com.ostrel.pkcs11.provider: Ed25519 verified true') ;;
  keytool) add "### Configuration"; echo 'cd "$ELSEWHERE"' >>"$WORK/script"; add "### keytool and jarsigner"
    expect=('jar verified.') ;;
  tls) add "### Configuration"; echo 'cd "$ELSEWHERE"' >>"$WORK/script"
    add "### keytool and jarsigner" "### TLS with keys on the token"
    expect=('hello, signed for by the token') ;;
  *) fail "unknown recipe" ;;
esac

mkdir -p "$WORK/clone" "$WORK/elsewhere"
ln -s "$BUILD" "$WORK/clone/build"
status=0
(cd "$WORK/clone" && env -u JAVA_TOOL_OPTIONS -u SOFTHSM2_CONF -u PKCS11_PIN -u PKCS11_ADAPTER_MODULE \
  -u TOKEN_CFG -u JARS -u OSTREL_BUILD -u CA_PASS ELSEWHERE="$WORK/elsewhere" \
  PATH="$(dirname "$JAVAC"):$(dirname "$JAVA"):$PATH" JDK_JAVA_OPTIONS="-Xcheck:jni" \
  bash -e "$WORK/script") >"$WORK/out" 2>"$WORK/err" </dev/null || status=$?
[ "$status" -eq 0 ] || fail "the README's commands exited with $status"
for line in "${expect[@]}"; do grep -q -F -- "$line" "$WORK/out" || fail "the output lacks: $line"; done
! grep -q -E "WARNING|FATAL ERROR in native method" "$WORK/out" "$WORK/err" || fail "the JVM warned"
[ -n "$(ls -A "$WORK/clone/tokens")" ] || fail "the token was not made in ./tokens"
case "$RECIPE" in
  modules)
    [ "$(grep -c -F -- "${expect[0]}" "$WORK/out")" -eq 2 ] || fail "not both runs (module path, jlink image) signed"
    [ -x "$WORK/clone/signing-runtime/bin/java" ] || fail "no runtime image"
    "$WORK/clone/signing-runtime/bin/java" --list-modules | grep -q "^com.ostrel.pkcs11.provider" ||
      fail "the runtime image lacks the provider's module" ;;
  keytool)
    # A clean verification: the chain is trusted; only the note about a missing timestamp remains.
    # (Signing may say it could not check the chain: the token's KeyStore trusts no certificate
    # that its user could have written, and jarsigner has no truststore for signing.)
    grep -q -x "jar verified." "$WORK/out" || fail "jarsigner -verify did not verify the jar"
    ! sed -n '/^jar verified\.$/,$p' "$WORK/out" | grep -q -E "PKIX|[Ii]nvalid certificate chain|unsigned|not verified" &&
      ! grep -q -E "PKIX|[Ii]nvalid certificate chain|unsigned|not verified" "$WORK/err" ||
      fail "jarsigner -verify warned about the signature or its chain"
    [ -z "$(ls -A "$WORK/clone" | grep -v -x -E 'build|tokens|token.cfg')" ] ||
      fail "the recipe wrote into the clone, not the folder it ran in: $(ls "$WORK/clone")" ;;
  tls) grep -q -E "^TLSv1.3 TLS_[A-Z0-9_]+: hello" "$WORK/out" || fail "not a TLS 1.3 connection" ;;
esac
echo "PASS [$RECIPE]: the README's commands run as printed"

#!/bin/sh
# The export check catches a native method that the library lacks: a header
# declaring one more native method than the host classes do must fail it.
#   check_exports_catch.sh NM LIBRARY CMAKE HEADERS_DIR
set -u
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
cp "$4"/*.h "$work/"
cat >"$work/com_ostrel_pkcs11_nat_Extra.h" <<'HEADER'
JNIEXPORT void JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_neverDefined
  (JNIEnv *, jobject);
HEADER
out=$(sh "$(dirname "$0")/check_exports.sh" "$1" "$2" "$3" "$work")
status=$?
printf '%s\n' "$out"
[ "$status" -ne 0 ] || { echo "FAIL: the missing native method passed the check"; exit 1; }
printf '%s\n' "$out" | grep -q "Java_com_ostrel_pkcs11_nat_NativePKCS11Session_neverDefined" ||
  { echo "FAIL: the missing native method is not named"; exit 1; }
echo "the missing native method is reported"

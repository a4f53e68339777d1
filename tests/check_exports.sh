#!/bin/sh
# The bridge exports exactly the JNI functions of the native methods that the
# host classes declare: no other symbol of ours, and none of those missing.
# The declared names come from the headers javac writes for the host classes,
# through the one list both export checks use (jni_exports.cmake).
#
# Usage: check_exports.sh NM LIBRARY CMAKE HEADERS_DIR
#   NM           the nm program (binutils)
#   LIBRARY      libpkcs11.so
#   CMAKE        the cmake program, which reads the headers
#   HEADERS_DIR  the folder of the generated JNI headers
set -u
NM=${1:-nm}
LIBRARY=$2
CMAKE=$3
HEADERS_DIR=$4

work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
status=0

if ! "$CMAKE" -DHEADERS_DIR="$HEADERS_DIR" -DOUTPUT="$work/declared" -P "$(dirname "$0")/jni_exports.cmake"; then
  echo "cannot read the declared native methods from $HEADERS_DIR"
  exit 2
fi
sort -u "$work/declared" -o "$work/declared"

# The exported symbols that are ours: everything defined, less what the C and
# C++ runtimes and the linker put there.
if ! "$NM" -D --defined-only "$LIBRARY" >"$work/nm"; then
  echo "cannot read the symbols of $LIBRARY"
  exit 2
fi
awk 'NF >= 2 { print $NF }' "$work/nm" | sed 's/@.*//' |
  grep -vE '^(_init|_fini|_edata|_end|__bss_start|_DYNAMIC|_GLOBAL_OFFSET_TABLE_|__dso_handle)$' |
  grep -vE '^(__cxa_|__gxx_|__gcc_|_Unwind_|_ZSt|_ZNSt|_ZNKSt|_ZT[VIST]St|_ZT[VIST]N10__cxxabiv1|_ZN10__cxxabiv1|_ZN9__gnu_cxx|_ZNK9__gnu_cxx|_Znw|_Zna|_Zdl|_Zda)' |
  sort -u >"$work/exported"

comm -13 "$work/declared" "$work/exported" >"$work/extra"
comm -23 "$work/declared" "$work/exported" >"$work/missing"

if [ -s "$work/extra" ]; then
  echo "exported but not a declared native method:"
  sed 's/^/  /' "$work/extra"
  status=1
fi
if [ -s "$work/missing" ]; then
  echo "declared native methods not exported:"
  sed 's/^/  /' "$work/missing"
  status=1
fi
echo "$(comm -12 "$work/declared" "$work/exported" | wc -l) of $(wc -l <"$work/declared") declared native methods exported, $(wc -l <"$work/extra") other symbols of ours"
exit $status

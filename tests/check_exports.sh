#!/bin/sh
# The bridge exports exactly the JNI functions of the native methods that the
# host classes declare: no other symbol of ours, and none of those missing.
#
# Usage: check_exports.sh NM LIBRARY JAVA_DIR
#   NM        the nm program (binutils)
#   LIBRARY   libpkcs11.so
#   JAVA_DIR  the folder of the host classes with native methods
#             (java/src/com/ostrel/pkcs11/nat)
set -u
NM=${1:-nm}
LIBRARY=$2
JAVA_DIR=$3
PACKAGE=com_ostrel_pkcs11_nat

work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT

# JNI short-name escapes of a Java name.
mangle() {
  printf '%s\n' "$1" | sed -e 's/_/_1/g' -e 's/\$/_00024/g'
}

# The declared native methods, one JNI name a line.
modifiers='((public|protected|private|static|final|synchronized|abstract|strictfp)[[:space:]]+)*'
: >"$work/declared"
status=0
for file in "$JAVA_DIR"/*.java; do
  class=$(basename "$file" .java)
  lines=$(grep -cE "^[[:space:]]*${modifiers}native[[:space:]]" "$file")
  sed -n -E "s/^[[:space:]]*${modifiers}native[[:space:]]+[^(]*[^A-Za-z0-9_\$(]([A-Za-z_\$][A-Za-z0-9_\$]*)[[:space:]]*\(.*/\3/p" \
    "$file" >"$work/methods"
  if [ "$(wc -l <"$work/methods")" -ne "$lines" ]; then
    echo "$file: a native declaration that this check cannot read (name and '(' on one line)"
    status=1
  fi
  dups=$(sort "$work/methods" | uniq -d)
  if [ -n "$dups" ]; then
    echo "$class: overloaded native methods need JNI long names: $dups"
    status=1
  fi
  while read -r method; do
    echo "Java_${PACKAGE}_$(mangle "$class")_$(mangle "$method")" >>"$work/declared"
  done <"$work/methods"
done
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

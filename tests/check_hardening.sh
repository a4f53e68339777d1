#!/bin/sh
# Checks the hardening of built libraries and programs.
#   check_hardening.sh READELF FILE:CHECKS...
# CHECKS is a set of letters: n = full RELRO (a GNU_RELRO segment and
# BIND_NOW), s = stack canaries (__stack_chk_fail imported), f = checked
# string and memory calls (some __*_chk imported), p = a position-independent
# program.
set -u
readelf=$1
shift
failed=0
fail() {
  echo "$1: $2" >&2
  failed=1
}
for spec in "$@"; do
  file=${spec%:*}
  checks=${spec##*:}
  [ -f "$file" ] || { fail "$file" "missing"; continue; }
  dynamic=$("$readelf" -dW "$file")
  symbols=$("$readelf" --dyn-syms -W "$file")
  case $checks in *n*)
    "$readelf" -lW "$file" | grep -q GNU_RELRO || fail "$file" "no RELRO segment"
    echo "$dynamic" | grep -Eq "BIND_NOW|FLAGS_1.*NOW" || fail "$file" "not BIND_NOW (only partial RELRO)"
  esac
  case $checks in *s*)
    echo "$symbols" | grep -q "__stack_chk_fail" || fail "$file" "no stack protector"
  esac
  case $checks in *f*)
    echo "$symbols" | grep -Eq "__[a-z]+_chk" || fail "$file" "no _FORTIFY_SOURCE checks"
  esac
  case $checks in *p*)
    echo "$dynamic" | grep -Eq "FLAGS_1.*PIE" || fail "$file" "not a position-independent program"
  esac
  [ $failed -eq 0 ] && echo "$file: hardened ($checks)"
done
exit $failed

#!/usr/bin/env bash
# The host API's Javadoc builds with every doclint check on and not one warning.
# usage: javadoc_test.sh JAVADOC [javadoc arguments...]
set -u
javadoc=$1; shift
work=$(mktemp -d "${TMPDIR:-/tmp}/javadoc-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
"$javadoc" -d "$work/api" -Xdoclint:all -Werror "$@" >"$work/log" 2>&1 || status=$?
if [ "$status" -ne 0 ] || grep -q -E "warning|error" "$work/log"; then
  cat "$work/log"
  echo "FAIL: javadoc -Xdoclint:all reported the above (exit status $status)"
  exit 1
fi
echo "javadoc -Xdoclint:all: no warning"

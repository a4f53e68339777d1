#!/bin/sh
# The adapter in a process that runs with privileges its caller lacks
# (AT_SECURE): a setgid program started by an unprivileged user, with
# PKCS11_ADAPTER_MODULE naming a module. The adapter must refuse the setting;
# the same program without the setgid bit takes it.
#   run-privileged.sh <probe> <adapter> <module>
set -eu
probe=$1 adapter=$2 module=$3
if [ "$(id -u)" -ne 0 ]; then
  echo "adapter.privileged: skipped: making a setgid program for another user needs root"
  exit 0
fi
group=users
getent group "$group" >/dev/null || { echo "no group $group" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-privileged.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp "$probe" "$work/probe"
cp "$adapter" "$module" "$work/"
adapter=$work/$(basename "$adapter") module=$work/$(basename "$module")
chmod 755 "$work/probe"
as_nobody="setpriv --reuid=$(id -u nobody) --regid=$(id -g nobody) --clear-groups --"
status=0

plain=$(PKCS11_ADAPTER_MODULE=$module $as_nobody "$work/probe" "$adapter" 2>"$work/plain.err")
echo "plain: $plain"
case "$plain" in
  "secure=0 rv=0x0 list=yes") ;;
  *) echo "FAIL: the unprivileged program did not get the module's list"; cat "$work/plain.err"; status=1 ;;
esac

chgrp "$group" "$work/probe"
chmod 2755 "$work/probe"
secure=$(PKCS11_ADAPTER_MODULE=$module $as_nobody "$work/probe" "$adapter" 2>"$work/secure.err")
echo "setgid: $secure"
cat "$work/secure.err"
case "$secure" in
  "secure=1 rv=0x5 list=no") ;;
  *) echo "FAIL: the setgid program loaded the module its caller named"; status=1 ;;
esac
grep -q "PKCS11_ADAPTER_MODULE is ignored" "$work/secure.err" ||
  { echo "FAIL: the refusal does not say why"; status=1; }
[ "$status" -eq 0 ] && echo "adapter.privileged: passed"
exit "$status"

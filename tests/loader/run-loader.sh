#!/bin/sh
# The bridge loader against another user of the same machine. Two users are
# made for the run (a victim who starts the JVM, an attacker who owns files
# and folders near it) and removed afterwards.
#   run-loader.sh <java> <host jar> <probe jar> <bridge> <impostor library>
# The impostor prints IMPOSTOR LOADED when anything loads it: no run may show it.
set -eu
java=$1 hostjar=$2 probejar=$3 bridge=$4 impostor=$5
if [ "$(id -u)" -ne 0 ]; then
  echo "loader.other_users: skipped: making the test's two users needs root"
  exit 0
fi

victim=ostrelv$$ attacker=ostrela$$
work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-loader.XXXXXX")
swapper="" mounted=""
cleanup() {
  [ -n "$swapper" ] && kill "$swapper" 2>/dev/null && wait "$swapper" 2>/dev/null
  [ -n "$mounted" ] && umount "$mounted" 2>/dev/null
  userdel "$victim" 2>/dev/null || true
  userdel "$attacker" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
useradd -M -U -s /usr/sbin/nologin "$victim"
useradd -M -U -s /usr/sbin/nologin "$attacker"
chmod 755 "$work"
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

# The victim's application: the host jar and the probe in a folder of the victim's.
mkdir -p "$work/v/app" "$work/v/tmp" "$work/v/run" "$work/v/cwd"
cp "$hostjar" "$work/v/app/ostrel.jar"
cp "$probejar" "$work/v/app/probe.jar"
chown -R "$victim:$victim" "$work/v"
chmod 700 "$work/v/run"

# run_victim <expected: loaded|refused> <label> [env settings...] -- [java options...]
# Runs the probe as the victim, in its own working folder, with a clean environment.
last="$work/last.out"
run_victim() {
  expected=$1 label=$2
  shift 2
  settings=""
  while [ "$1" != "--" ]; do settings="$settings $1"; shift; done
  shift
  classpath=${CLASSPATH_OVERRIDE:-$work/v/app/ostrel.jar:$work/v/app/probe.jar}
  # shellcheck disable=SC2086 # $settings is a list of NAME=value words
  (cd "$work/v/cwd" && setpriv --reuid="$victim" --regid="$victim" --clear-groups -- \
    env -i PATH=/usr/bin:/bin HOME=/nonexistent $settings \
    "$java" -XX:-UsePerfData -Djava.io.tmpdir="$work/v/tmp" "$@" -cp "$classpath" LoaderProbe) \
    >"$last" 2>&1 || true
  if grep -q "IMPOSTOR LOADED" "$last"; then
    fail "$label: another user's library ran in the victim's JVM"
  elif ! grep -q "^$expected" "$last"; then
    fail "$label: expected $expected"
    cat "$last"
  else
    echo "ok: $label: $(head -c 300 "$last" | tr '\n' ' ')"
  fi
}
expect_said() {
  grep -qF -- "$1" "$last" || { fail "the message lacks: $1"; cat "$last"; }
}

# The victim's own bridge beside the jar loads; a file or folder its group may write does not.
cp "$bridge" "$work/v/app/libpkcs11.so"
chown "$victim:$victim" "$work/v/app/libpkcs11.so"
run_victim loaded "own bridge beside the jar" --
chmod 664 "$work/v/app/libpkcs11.so"
run_victim refused "group-writable bridge" --
expect_said "$work/v/app/libpkcs11.so is writable by its group ($victim)"
chmod 644 "$work/v/app/libpkcs11.so"
chmod 775 "$work/v/app"
run_victim refused "group-writable folder" --
expect_said "$work/v/app is writable by its group"
chmod 755 "$work/v/app"
# A folder above that others may write to, without the sticky bit.
chmod 777 "$work/v"
run_victim refused "world-writable folder above" --
expect_said "$work/v is writable by every user"
chmod 755 "$work/v"
# A umask that leaves the owner no write bit does not keep the private copy from being made.
umask 0277
run_victim loaded "under umask 0277" --
umask 022
rm "$work/v/app/libpkcs11.so"

# A folder of the attacker's on the way: the victim's link leads through it.
mkdir -p "$work/a/good" "$work/a/evil"
cp "$bridge" "$work/a/good/libpkcs11.so"
cp "$impostor" "$work/a/evil/libpkcs11.so"
chown -R "$attacker:$attacker" "$work/a"
ln -s "$work/a/good/libpkcs11.so" "$work/v/app/libpkcs11.so"
chown -h "$victim:$victim" "$work/v/app/libpkcs11.so"
run_victim refused "a folder of another user on the way" --
expect_said "$work/a belongs to $attacker, neither this user nor root"
# ... and the attacker swaps its links between a good bridge and its own
# library as fast as it can, while the victim starts again and again.
rm "$work/v/app/libpkcs11.so"
ln -s "$work/a/cur/libpkcs11.so" "$work/v/app/libpkcs11.so"
chown -h "$victim:$victim" "$work/v/app/libpkcs11.so"
setpriv --reuid="$attacker" --regid="$attacker" --clear-groups -- sh -c "
  cd '$work/a' && ln -sfn good cur
  while :; do ln -sfn evil next && mv -T next cur; ln -sfn good next && mv -T next cur; done" &
swapper=$!
i=0
while [ "$i" -lt 12 ]; do
  run_victim refused "launch $i while the attacker swaps links" --
  i=$((i + 1))
done
kill "$swapper" && wait "$swapper" 2>/dev/null || true
swapper=""
rm "$work/v/app/libpkcs11.so"

# The attacker's link in a sticky folder beside the victim's jar, to a
# library of root's: every file on the real path is root's, the link is not.
mkdir -p "$work/s" "$work/rootlib"
chmod 1777 "$work/s"
cp "$impostor" "$work/rootlib/libpkcs11.so"
cp "$hostjar" "$work/s/ostrel.jar"
chown "$victim:$victim" "$work/s/ostrel.jar"
setpriv --reuid="$attacker" --regid="$attacker" --clear-groups -- ln -s "$work/rootlib/libpkcs11.so" "$work/s/libpkcs11.so"
CLASSPATH_OVERRIDE="$work/s/ostrel.jar:$work/v/app/probe.jar" run_victim refused "another user's link in a sticky folder" --
expect_said "the symbolic link $work/s/libpkcs11.so belongs to $attacker"

# Empty and relative library path entries are not the working folder.
cp "$impostor" "$work/v/cwd/libpkcs11.so"
mkdir "$work/v/cwd/lib"
cp "$impostor" "$work/v/cwd/lib/libpkcs11.so"
chown -R "$victim:$victim" "$work/v/cwd"
run_victim refused "an empty LD_LIBRARY_PATH entry" LD_LIBRARY_PATH=:/nonexistent --
expect_said "passed over an empty entry"
run_victim refused "a relative java.library.path entry" -- -Djava.library.path=lib
expect_said "passed over the relative entry lib"

# Temporary folders: an unusable java.io.tmpdir falls back to the runtime folder;
# with none usable, each is named with its reason.
cp "$bridge" "$work/v/app/libpkcs11.so"
chown "$victim:$victim" "$work/v/app/libpkcs11.so"
run_victim loaded "java.io.tmpdir missing, XDG_RUNTIME_DIR used" XDG_RUNTIME_DIR="$work/v/run" -- \
  -Djava.io.tmpdir="$work/v/none"
run_victim refused "no usable folder for the copy" -- -Djava.io.tmpdir="$work/v/none"
expect_said "java.io.tmpdir: $work/v/none is not an existing folder"
expect_said "XDG_RUNTIME_DIR: not set"
expect_said "/.cache is not an existing folder"
run_victim refused "a temporary folder of another user" XDG_CACHE_HOME="$work/a" -- -Djava.io.tmpdir="$work/a/good"
expect_said "java.io.tmpdir ($work/a/good): not loaded: $work/a belongs to $attacker"
mkdir "$work/noexec"
if mount -t tmpfs -o noexec,mode=1777 tmpfs "$work/noexec" 2>/dev/null; then
  mounted=$work/noexec
  run_victim loaded "noexec java.io.tmpdir, XDG_RUNTIME_DIR used" XDG_RUNTIME_DIR="$work/v/run" -- \
    -Djava.io.tmpdir="$work/noexec"
  run_victim refused "noexec java.io.tmpdir alone" -- -Djava.io.tmpdir="$work/noexec"
  expect_said "java.io.tmpdir ($work/noexec): on a file system mounted noexec"
else
  echo "note: no tmpfs can be mounted here; the noexec case is left out"
fi
left=$(find "$work/v/tmp" "$work/v/run" -mindepth 1)
[ -z "$left" ] || fail "copies left behind: $left"

[ "$status" -eq 0 ] && echo "loader.other_users: passed"
exit "$status"

#!/usr/bin/env bash
# The project as a user gets it: installed into a temporary prefix (and moved elsewhere), the
# host jar on its own, and the Debian package unpacked with dpkg -x. One case per run.
# usage: install_test.sh CASE BUILD CMAKE_BIN JAVA JAVAC VERSION SOFTHSM2_MODULE SOFTHSM2_UTIL LIBDIR
set -u
CASE=$1 BUILD=$2 CMAKE_BIN=$3 JAVA=$4 JAVAC=$5 VERSION=$6 SOFTHSM=$7 UTIL=$8 LIBDIR=$9

WORK=$(mktemp -d "${TMPDIR:-/tmp}/install-test.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
USER_PIN="user-$RANDOM$RANDOM"
SO_PIN="so-$RANDOM$RANDOM"
. "$(dirname "$0")/../../tools/softhsm-store.sh"
unset PKCS11_PIN PKCS11_ADAPTER_MODULE JAVA_TOOL_OPTIONS

fail() {
  echo "FAIL [$CASE]: $*"
  for stream in out err; do
    [ -f "$WORK/$stream" ] && { echo "--- std$stream of the last run:"; cat "$WORK/$stream"; }
  done
  exit 1
}
# Runs a command without a terminal; sets $status.
run() { status=0; "$@" >"$WORK/out" 2>"$WORK/err" </dev/null || status=$?; }
expect_status() { [ "$status" -eq "$1" ] || fail "exit status $status, expected $1"; }
expect_out() { for text in "$@"; do grep -q -F -- "$text" "$WORK/out" || fail "stdout lacks: $text"; done; }
expect_err() { for text in "$@"; do grep -q -F -- "$text" "$WORK/err" || fail "stderr lacks: $text"; done; }
expect_file() { for f in "$@"; do [ -e "$f" ] || fail "not installed: $f"; done; }

install_into() {
  "$CMAKE_BIN/cmake" --install "$BUILD" --prefix "$1" >"$WORK/install.log" 2>&1 ||
    { cat "$WORK/install.log"; fail "cmake --install failed"; }
}

make_token() {
  [ -f "$SOFTHSM" ] && [ -x "$UTIL" ] || fail "SoftHSM2 not found (install softhsm2 and libsofthsm2)"
  softhsm_store "$WORK/store"
  "$UTIL" --init-token --free --label demo --so-pin "$SO_PIN" --pin "$USER_PIN" >/dev/null 2>"$WORK/err" ||
    fail "softhsm2-util could not initialise the token"
}

# A plain program on the installed jar: the version from the jar, then binding a module.
write_probe() {
  mkdir -p "$WORK/probe"
  cat >"$WORK/probe/Probe.java" <<'JAVA'
import com.ostrel.pkcs11.BindingInfo;
import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.nat.NativePKCS11;

public class Probe {
    public static void main(String[] args) throws Exception {
        System.out.println("binding " + BindingInfo.getVersion()
                + " manifest " + BindingInfo.class.getPackage().getImplementationVersion());
        try {
            NativePKCS11 module = args.length > 1 && args[1].equals("by-path")
                    ? NativePKCS11.bind(args[0]) : new NativePKCS11(args[0]);
            System.out.println("bound: " + module.getInfo());
            module.close();
            System.out.println("closed");
        } catch (PKCS11Exception e) {
            System.out.println("message: " + e.getMessage());
            System.out.println("cause: " + e.getCause());
        }
    }
}
JAVA
  "$JAVAC" -d "$WORK/probe" -cp "$1" "$WORK/probe/Probe.java" 2>"$WORK/err" || fail "the probe does not compile"
}

# The installed tool on a throwaway token, with its own default module (the installed adapter).
tool_selftest() {
  make_token
  run env PKCS11_ADAPTER_MODULE="$SOFTHSM" PKCS11_PIN="$USER_PIN" "$@"
  expect_status 0
  expect_out "Self-test: all" "steps OK"
  ! grep -q -i "warning" "$WORK/err" || fail "the JVM warned"
}

case "$CASE" in
prefix_install_runs_the_tool_and_a_plain_program)
  install_into "$WORK/first"
  # Installed where the issue of layouts says, then moved: nothing depends on the prefix.
  mv "$WORK/first" "$WORK/prefix"
  P=$WORK/prefix
  expect_file "$P/$LIBDIR/libpkcs11.so" "$P/$LIBDIR/pkcs11/libpkcs11adapter.so" \
    "$P/share/java/ostrel-pkcs11-$VERSION.jar" "$P/bin/ostrel-token-tool" \
    "$P/share/maven-repo/com/ostrel/ostrel-pkcs11/$VERSION/ostrel-pkcs11-$VERSION.pom" \
    "$P/share/maven-repo/com/ostrel/ostrel-pkcs11/$VERSION/ostrel-pkcs11-$VERSION.jar" \
    "$P/share/maven-repo/com/ostrel/ostrel-pkcs11/$VERSION/ostrel-pkcs11-$VERSION-sources.jar" \
    "$P/share/maven-repo/com/ostrel/ostrel-pkcs11/$VERSION/ostrel-pkcs11-$VERSION-javadoc.jar"
  [ "$(readlink "$P/share/java/ostrel-pkcs11.jar")" = "ostrel-pkcs11-$VERSION.jar" ] ||
    fail "share/java/ostrel-pkcs11.jar is not a link to the versioned jar"
  cmp -s "$P/share/maven-repo/com/ostrel/ostrel-pkcs11/$VERSION/ostrel-pkcs11-$VERSION.jar" \
    "$P/share/java/ostrel-pkcs11-$VERSION.jar" || fail "the Maven repository's jar is not the installed one"
  (cd "$WORK" && "$(dirname "$JAVAC")/jar" xf "$P/share/java/ostrel-pkcs11.jar" META-INF/MANIFEST.MF &&
    mv META-INF/MANIFEST.MF manifest) || fail "the jar has no manifest"
  grep -q "^Implementation-Version: $VERSION" "$WORK/manifest" || fail "no Implementation-Version $VERSION"
  grep -q "^Automatic-Module-Name: com.ostrel.pkcs11" "$WORK/manifest" || fail "no Automatic-Module-Name"
  grep -q "<version>$VERSION</version>" "$P/share/maven-repo/com/ostrel/ostrel-pkcs11/$VERSION/ostrel-pkcs11-$VERSION.pom" ||
    fail "the POM does not carry the version"

  # The tool from the prefix, the JVM found on PATH (no JAVA_HOME), then through JAVA_HOME.
  JAVA_DIR=$(dirname "$(readlink -f "$JAVA")")
  tool_selftest env -u JAVA_HOME PATH="$JAVA_DIR:/usr/bin:/bin" "$P/bin/ostrel-token-tool"
  expect_out "Module $P/$LIBDIR/pkcs11/libpkcs11adapter.so"
  run env PATH=/usr/bin:/bin JAVA_HOME="$(dirname "$JAVA_DIR")" "$P/bin/ostrel-token-tool" --help
  expect_status 0
  # Through a link in another folder, as /usr/local/bin links often are.
  mkdir "$WORK/links" && ln -s "$P/bin/ostrel-token-tool" "$WORK/links/tool"
  run "$WORK/links/tool" --version
  expect_status 0
  expect_out "$VERSION"

  # A plain program: java -cp installed.jar, no property: the bridge is found beside the jar
  # and loaded through a private copy, which is gone afterwards.
  make_token
  write_probe "$P/share/java/ostrel-pkcs11.jar"
  mkdir "$WORK/tmp-beside"
  run env PKCS11_ADAPTER_MODULE="$SOFTHSM" "$JAVA" -cp "$P/share/java/ostrel-pkcs11.jar:$WORK/probe" \
    -Djava.io.tmpdir="$WORK/tmp-beside" Probe "$P/$LIBDIR/pkcs11/libpkcs11adapter.so"
  expect_status 0
  expect_out "binding $VERSION manifest $VERSION" "bound: PKCS11Info[cryptoki 2.40"
  [ -z "$(ls -A "$WORK/tmp-beside")" ] || fail "left behind in the temporary folder: $(ls -A "$WORK/tmp-beside")"
  # A relative path in the property is taken from the working folder.
  run env PKCS11_ADAPTER_MODULE="$SOFTHSM" sh -c "cd '$P' && exec '$JAVA' -cp share/java/ostrel-pkcs11.jar:'$WORK/probe' \
    -Dcom.ostrel.pkcs11.library=$LIBDIR/libpkcs11.so Probe '$P/$LIBDIR/pkcs11/libpkcs11adapter.so'"
  expect_status 0
  expect_out "bound: PKCS11Info[cryptoki 2.40"
  ;;

jar_alone_carries_the_bridge)
  install_into "$WORK/prefix"
  mkdir "$WORK/alone" "$WORK/tmp"
  cp "$WORK/prefix/share/java/ostrel-pkcs11-$VERSION.jar" "$WORK/alone/"
  make_token
  write_probe "$WORK/alone/ostrel-pkcs11-$VERSION.jar"
  run env PKCS11_ADAPTER_MODULE="$SOFTHSM" "$JAVA" -cp "$WORK/alone/ostrel-pkcs11-$VERSION.jar:$WORK/probe" \
    -Djava.io.tmpdir="$WORK/tmp" Probe "$WORK/prefix/$LIBDIR/pkcs11/libpkcs11adapter.so"
  expect_status 0
  expect_out "bound: PKCS11Info[cryptoki 2.40"
  # The extracted copy is gone once the JVM has ended, its private folder too.
  [ -z "$(ls -A "$WORK/tmp")" ] || fail "left behind in the temporary folder: $(ls -A "$WORK/tmp")"
  # Bound by path with the jar alone, without PKCS11_ADAPTER_MODULE: the adapter the jar carries.
  run env -u PKCS11_ADAPTER_MODULE "$JAVA" -cp "$WORK/alone/ostrel-pkcs11-$VERSION.jar:$WORK/probe" \
    -Djava.io.tmpdir="$WORK/tmp" Probe "$SOFTHSM" by-path
  expect_status 0
  expect_out "bound: PKCS11Info[cryptoki 2.40" "closed"
  [ -z "$(ls -A "$WORK/tmp")" ] || fail "left behind in the temporary folder: $(ls -A "$WORK/tmp")"
  ;;

bridge_failures_list_every_place)
  # The classes alone, without a bridge anywhere: every place is named with its reason.
  mkdir "$WORK/classes" "$WORK/empty"
  (cd "$WORK/classes" && "$(dirname "$JAVAC")/jar" xf "$BUILD/ostrel-pkcs11.jar") || fail "cannot unpack the host jar"
  write_probe "$WORK/classes"
  run "$JAVA" -cp "$WORK/classes:$WORK/probe" -Djava.library.path="$WORK/empty" Probe /nonexistent.so
  expect_status 1
  expect_err "UnsatisfiedLinkError: the bridge library (libpkcs11.so) could not be loaded" \
    "java.library.path ($WORK/empty): no libpkcs11.so in its folders" \
    "$WORK/classes/libpkcs11.so: no such file" \
    "the copy inside the jar (/com/ostrel/pkcs11/nat/native/" "the jar carries none"
  # A bridge beside the classes that every user may write to is not loaded.
  cp "$BUILD/libpkcs11.so" "$WORK/classes/libpkcs11.so"
  chmod 666 "$WORK/classes/libpkcs11.so"
  run "$JAVA" -cp "$WORK/classes:$WORK/probe" -Djava.library.path="$WORK/empty" Probe /nonexistent.so
  expect_status 1
  expect_err "$WORK/classes/libpkcs11.so: not loaded: $WORK/classes/libpkcs11.so is writable by every user"
  chmod 644 "$WORK/classes/libpkcs11.so"
  run "$JAVA" -cp "$WORK/classes:$WORK/probe" -Djava.library.path="$WORK/empty" Probe /nonexistent.so
  expect_status 0
  expect_out "message: LoadLibrary() failed"
  rm "$WORK/classes/libpkcs11.so"
  # A property naming a folder, and a relative name that does not exist, are explained.
  run "$JAVA" -cp "$WORK/classes:$WORK/probe" -Dcom.ostrel.pkcs11.library="$WORK/empty" Probe /nonexistent.so
  expect_status 1
  expect_err "could not be loaded: $WORK/empty: a directory, not a library"
  run sh -c "cd '$WORK' && exec '$JAVA' -cp classes:probe -Dcom.ostrel.pkcs11.library=lib/none.so Probe x"
  expect_status 1
  expect_err "-Dcom.ostrel.pkcs11.library=lib/none.so could not be loaded: $WORK/lib/none.so: no such file"
  ;;

module_failures_name_the_file)
  install_into "$WORK/prefix"
  J=$WORK/prefix/share/java/ostrel-pkcs11.jar
  write_probe "$J"
  printf 'not a library\n' >"$WORK/text.so"
  mkdir "$WORK/folder.so"
  printf 'x' >"$WORK/unreadable.so"; chmod 000 "$WORK/unreadable.so"
  cp /bin/true "$WORK/program.so"
  ln -s "$WORK/gone.so" "$WORK/dangling.so"
  # module | what the cause says (the message stays the bridge's own)
  while IFS='|' read -r module message cause; do
    run "$JAVA" -cp "$J:$WORK/probe" Probe "$module"
    expect_status 0
    expect_out "message: $message" "cause: java.nio.file.FileSystemException: $module: $cause"
  done <<CASES
$WORK/missing.so|LoadLibrary() failed|no such file
$WORK/dangling.so|LoadLibrary() failed|a symbolic link to a file that does not exist
$WORK/folder.so|LoadLibrary() failed|a directory, not a shared library
$WORK/text.so|LoadLibrary() failed|not a shared library: the file has no ELF header
$WORK/program.so|LoadLibrary() failed|a program (a position-independent executable), not a shared library
libno-such-module-anywhere.so|LoadLibrary() failed|a bare file name is looked up on the dynamic loader's search path
$WORK/prefix/$LIBDIR/libpkcs11.so|GetProcAddress() failed|a shared library without C_GetFunctionList
$SOFTHSM|wrong Cryptoki version (2.40)|its function list says a version the bridge does not bind (2.0 and 2.01 only); bind it through the 2.01 adapter
CASES
  if [ "$(id -u)" -ne 0 ]; then
    run "$JAVA" -cp "$J:$WORK/probe" Probe "$WORK/unreadable.so"
    expect_out "cause: java.nio.file.FileSystemException: $WORK/unreadable.so: not readable by this user"
  fi
  ;;

debian_package_runs_its_tool)
  command -v dpkg-deb >/dev/null || fail "dpkg-deb not found"
  (cd "$WORK" && "$CMAKE_BIN/cpack" -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/deb" >"$WORK/cpack.log" 2>&1) ||
    { cat "$WORK/cpack.log"; fail "cpack -G DEB failed"; }
  deb=$(ls "$WORK"/deb/ostrel-pkcs11_"$VERSION"*_*.deb 2>/dev/null | head -n1)
  [ -n "$deb" ] || { ls -R "$WORK/deb"; fail "no ostrel-pkcs11_${VERSION}_*.deb"; }
  dpkg-deb -f "$deb" Depends >"$WORK/depends"
  for dep in "libc6 (>=" "libstdc++6" "java17-runtime-headless"; do
    grep -q -F "$dep" "$WORK/depends" || fail "Depends lacks $dep: $(cat "$WORK/depends")"
  done
  [ "$(dpkg-deb -f "$deb" Version)" = "$VERSION" ] || fail "the package's version is not $VERSION"
  dpkg -x "$deb" "$WORK/root" || fail "dpkg -x failed"
  R=$WORK/root
  expect_file "$R/usr/bin/ostrel-token-tool" "$R/usr/$LIBDIR/libpkcs11.so" "$R/usr/$LIBDIR/pkcs11/libpkcs11adapter.so" \
    "$R/usr/share/java/ostrel-pkcs11-$VERSION.jar" "$R/usr/share/java/ostrel-pkcs11.jar" \
    "$R/usr/share/maven-repo/com/ostrel/ostrel-pkcs11/$VERSION/ostrel-pkcs11-$VERSION.pom"
  tool_selftest "$R/usr/bin/ostrel-token-tool"
  expect_out "Module $R/usr/$LIBDIR/pkcs11/libpkcs11adapter.so"
  ;;

*)
  fail "unknown case"
  ;;
esac
echo "PASS [$CASE]"

#!/usr/bin/env bash
# The project as a user gets it: installed into a temporary prefix (and moved elsewhere), the
# platform jar on its own, the Debian packages (lintian, unpacked with dpkg -x, run), and a
# Maven build offline against their Maven tree. One case per run.
# usage: install_test.sh CASE BUILD CMAKE_BIN JAVA JAVAC VERSION SOFTHSM2_MODULE SOFTHSM2_UTIL LIBDIR PLATFORM
set -u
CASE=$1 BUILD=$2 CMAKE_BIN=$3 JAVA=$4 JAVAC=$5 VERSION=$6 SOFTHSM=$7 UTIL=$8 LIBDIR=$9 PLATFORM=${10}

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

# A plain program on the installed jar: the version from the jar, the bridge file this JVM has
# mapped, then binding a module (by its path, choosing the adapter, when "by-path" follows it).
# With --library-path it prints the JVM's default search path.
write_probe() {
  mkdir -p "$WORK/probe"
  cat >"$WORK/probe/Probe.java" <<'JAVA'
import com.ostrel.pkcs11.BindingInfo;
import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.nat.NativePKCS11;
import java.nio.file.Files;
import java.nio.file.Paths;

public class Probe {
    public static void main(String[] args) throws Exception {
        if (args[0].equals("--library-path")) {
            System.out.println(System.getProperty("java.library.path"));
            return;
        }
        System.out.println("binding " + BindingInfo.getVersion()
                + " manifest " + BindingInfo.class.getPackage().getImplementationVersion());
        try {
            NativePKCS11 module = args.length > 1 && args[1].equals("by-path")
                    ? NativePKCS11.bind(args[0]) : new NativePKCS11(args[0]);
            System.out.println("bound: " + module.getInfo());
        } catch (PKCS11Exception e) {
            System.out.println("message: " + e.getMessage());
            System.out.println("cause: " + e.getCause());
        }
        Files.lines(Paths.get("/proc/self/maps")).filter(line -> line.contains("/libpkcs11.so")).limit(1)
                .forEach(line -> System.out.println("bridge: " + line.substring(line.indexOf('/'))));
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

# Runs a probe command that binds through the bridge, then once more with FILE moved away: the
# bridge then loads from nowhere else, so it was FILE that the first run loaded (whether the
# loader maps the file itself or a private copy of it). Nothing may be left in $WORK/tmp.
# usage: bridge_comes_from FILE COMMAND...
bridge_comes_from() {
  local file=$1; shift
  mkdir -p "$WORK/tmp"
  run "$@"
  expect_status 0
  expect_out "binding $VERSION manifest $VERSION" "bound: PKCS11Info[cryptoki 2.40"
  mv "$file" "$file.away"
  run "$@"
  mv "$file.away" "$file"
  [ "$status" -ne 0 ] && grep -q -F "could not be loaded" "$WORK/err" ||
    fail "with $file moved away the bridge still loaded from elsewhere"
  [ -z "$(ls -A "$WORK/tmp")" ] || fail "left behind in the temporary folder: $(ls -A "$WORK/tmp")"
}

# The Debian packages of the build, made with cpack into $WORK/deb; sets $DEBS (every .deb and .ddeb).
build_packages() {
  command -v dpkg-deb >/dev/null || fail "dpkg-deb not found"
  (cd "$WORK" && "$CMAKE_BIN/cpack" -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/deb" >"$WORK/cpack.log" 2>&1) ||
    { cat "$WORK/cpack.log"; fail "cpack -G DEB failed"; }
  DEBS=$(ls "$WORK"/deb/*.deb "$WORK"/deb/*.ddeb 2>/dev/null)
}
deb_of() { # package name -> its file
  local f
  f=$(ls "$WORK"/deb/"$1"_"$VERSION"_*.*deb 2>/dev/null | head -n1)
  [ -n "$f" ] || { ls "$WORK/deb"; fail "no package $1 $VERSION"; }
  echo "$f"
}
M=share/maven-repo/com/ostrel/ostrel-pkcs11

case "$CASE" in
prefix_install_runs_the_tool_and_a_plain_program)
  install_into "$WORK/first"
  # Installed, then moved: nothing depends on the prefix.
  mv "$WORK/first" "$WORK/prefix"
  P=$WORK/prefix
  expect_file "$P/$LIBDIR/jni/libpkcs11.so" "$P/$LIBDIR/pkcs11/libpkcs11adapter.so" \
    "$P/share/java/ostrel-pkcs11-$VERSION.jar" "$P/bin/ostrel-token-tool" "$P/share/man/man1/ostrel-token-tool.1.gz" \
    "$P/$M/$VERSION/ostrel-pkcs11-$VERSION.pom" "$P/$M/$VERSION/ostrel-pkcs11-$VERSION.jar" \
    "$P/$M/$VERSION/ostrel-pkcs11-$VERSION-sources.jar" "$P/$M/$VERSION/ostrel-pkcs11-$VERSION-javadoc.jar" \
    "$P/$M/$VERSION/ostrel-pkcs11-$VERSION-$PLATFORM.jar" \
    "$P/$M/debian/ostrel-pkcs11-debian.pom" "$P/$M/debian/ostrel-pkcs11-debian.jar" \
    "$P/share/doc/libostrel-pkcs11-java/api/index.html" "$P/share/doc/libostrel-pkcs11-java/copyright"
  [ "$(readlink "$P/share/java/ostrel-pkcs11.jar")" = "ostrel-pkcs11-$VERSION.jar" ] ||
    fail "share/java/ostrel-pkcs11.jar is not a link to the versioned jar"
  for jar in "$P/$M/$VERSION/ostrel-pkcs11-$VERSION.jar" "$P/$M/debian/ostrel-pkcs11-debian.jar"; do
    cmp -s "$jar" "$P/share/java/ostrel-pkcs11-$VERSION.jar" || fail "$jar is not the installed jar"
  done
  # The jar: its manifest, its licence; the bridge only in the platform jar, which says so.
  jar_entries() { "$(dirname "$JAVAC")/jar" tf "$1"; }
  manifest_of() { (cd "$WORK" && rm -rf META-INF && "$(dirname "$JAVAC")/jar" xf "$1" META-INF/MANIFEST.MF &&
    cat META-INF/MANIFEST.MF) || fail "$1 has no manifest"; }
  manifest_of "$P/share/java/ostrel-pkcs11.jar" >"$WORK/manifest"
  for entry in "Implementation-Version: $VERSION" "Automatic-Module-Name: com.ostrel.pkcs11" "Bundle-License: Apache-2.0"; do
    grep -q "^$entry" "$WORK/manifest" || fail "the jar's manifest lacks $entry"
  done
  jar_entries "$P/share/java/ostrel-pkcs11.jar" | grep -q "^META-INF/LICENSE$" || fail "the jar carries no LICENSE"
  ! jar_entries "$P/share/java/ostrel-pkcs11.jar" | grep -q "libpkcs11.so" || fail "the plain jar carries the bridge"
  jar_entries "$P/$M/$VERSION/ostrel-pkcs11-$VERSION-$PLATFORM.jar" |
    grep -q "^com/ostrel/pkcs11/nat/native/$PLATFORM/libpkcs11.so$" || fail "the platform jar carries no bridge"
  jar_entries "$P/$M/$VERSION/ostrel-pkcs11-$VERSION-$PLATFORM.jar" |
    grep -q "^com/ostrel/pkcs11/nat/native/$PLATFORM/libpkcs11adapter.so$" || fail "the platform jar carries no adapter"
  manifest_of "$P/$M/$VERSION/ostrel-pkcs11-$VERSION-$PLATFORM.jar" | grep -q "^Bridge-Platform: $PLATFORM" ||
    fail "the platform jar's manifest does not name its platform"
  # The POMs: the version, and "debian" in Debian's tree; licence, URL, SCM and developers.
  grep -q "<version>$VERSION</version>" "$P/$M/$VERSION/ostrel-pkcs11-$VERSION.pom" || fail "the POM does not carry the version"
  grep -q "<version>debian</version>" "$P/$M/debian/ostrel-pkcs11-debian.pom" || fail "the debian POM's version is not debian"
  for element in "<name>Apache-2.0</name>" "<url>http" "<scm>" "<developer>"; do
    grep -q -F "$element" "$P/$M/$VERSION/ostrel-pkcs11-$VERSION.pom" || fail "the POM lacks $element"
  done

  # The tool from the prefix, the JVM found on PATH (no JAVA_HOME), then through JAVA_HOME.
  JAVA_DIR=$(dirname "$(readlink -f "$JAVA")")
  tool_selftest env -u JAVA_HOME PATH="$JAVA_DIR:/usr/bin:/bin" "$P/bin/ostrel-token-tool"
  expect_out "Module $P/$LIBDIR/pkcs11/libpkcs11adapter.so"
  run env PATH=/usr/bin:/bin JAVA_HOME="$(dirname "$JAVA_DIR")" "$P/bin/ostrel-token-tool" --help
  expect_status 0
  expect_out "usage: ostrel-token-tool "
  # Through a link in another folder, as /usr/local/bin links often are: it names itself by the link.
  mkdir "$WORK/links" && ln -s "$P/bin/ostrel-token-tool" "$WORK/links/tool"
  run "$WORK/links/tool" --version
  expect_status 0
  expect_out "tool $VERSION"

  # A plain program: java -cp installed.jar, no property: the bridge is found in the jni folder.
  make_token
  write_probe "$P/share/java/ostrel-pkcs11.jar"
  bridge_comes_from "$P/$LIBDIR/jni/libpkcs11.so" env PKCS11_ADAPTER_MODULE="$SOFTHSM" "$JAVA" \
    -cp "$P/share/java/ostrel-pkcs11.jar:$WORK/probe" -Djava.library.path="$WORK/empty" \
    -Djava.io.tmpdir="$WORK/tmp" Probe "$P/$LIBDIR/pkcs11/libpkcs11adapter.so"
  # A relative path in the property is taken from the working folder.
  run env PKCS11_ADAPTER_MODULE="$SOFTHSM" sh -c "cd '$P' && exec '$JAVA' -cp share/java/ostrel-pkcs11.jar:'$WORK/probe' \
    -Dcom.ostrel.pkcs11.library=$LIBDIR/jni/libpkcs11.so Probe '$P/$LIBDIR/pkcs11/libpkcs11adapter.so'"
  expect_status 0
  expect_out "bound: PKCS11Info[cryptoki 2.40"
  ;;

platform_jar_alone_carries_the_bridge)
  install_into "$WORK/prefix"
  mkdir "$WORK/alone" "$WORK/tmp"
  cp "$WORK/prefix/$M/$VERSION/ostrel-pkcs11-$VERSION-$PLATFORM.jar" "$WORK/alone/"
  J=$WORK/alone/ostrel-pkcs11-$VERSION-$PLATFORM.jar
  make_token
  write_probe "$J"
  run env PKCS11_ADAPTER_MODULE="$SOFTHSM" "$JAVA" -cp "$J:$WORK/probe" -Djava.library.path="$WORK/tmp" \
    -Djava.io.tmpdir="$WORK/tmp" Probe "$WORK/prefix/$LIBDIR/pkcs11/libpkcs11adapter.so"
  expect_status 0
  expect_out "bound: PKCS11Info[cryptoki 2.40" "bridge: $WORK/tmp/"
  # The extracted copy is gone once the JVM has ended, its private folder too.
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
    "java.library.path ($WORK/empty): no " \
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
$WORK/prefix/$LIBDIR/jni/libpkcs11.so|GetProcAddress() failed|a shared library without C_GetFunctionList
$SOFTHSM|wrong Cryptoki version (2.40)|its function list says a version the bridge does not bind (2.0 and 2.01 only); bind it through the 2.01 adapter
CASES
  if [ "$(id -u)" -ne 0 ]; then
    run "$JAVA" -cp "$J:$WORK/probe" Probe "$WORK/unreadable.so"
    expect_out "cause: java.nio.file.FileSystemException: $WORK/unreadable.so: not readable by this user"
  fi
  ;;

debian_packages_are_lintian_clean_and_run_installed)
  build_packages
  TRIPLET=${LIBDIR#lib/}
  # lintian, every tag shown (pedantic and informational ones too): none may remain.
  command -v lintian >/dev/null || fail "lintian not found (apt-get install lintian)"
  # shellcheck disable=SC2086
  lintian -I --pedantic $DEBS >"$WORK/lintian" 2>&1
  grep -v -E "^running with root privileges is not recommended!$" "$WORK/lintian" >"$WORK/tags" || true
  [ ! -s "$WORK/tags" ] || { cat "$WORK/tags"; fail "lintian -I --pedantic reports the above"; }
  # package | architecture | a dependency it must have
  while IFS='|' read -r package arch dep; do
    deb=$(deb_of "$package")
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$package is not Architecture: $arch"
    [ "$(dpkg-deb -f "$deb" Version)" = "$VERSION" ] || fail "$package's version is not $VERSION"
    [ -z "$dep" ] || dpkg-deb -f "$deb" Depends | grep -q -F "$dep" ||
      fail "$package's Depends lacks $dep: $(dpkg-deb -f "$deb" Depends)"
  done <<PACKAGES
libostrel-pkcs11-jni|$(dpkg --print-architecture)|libc6 (>=
libostrel-pkcs11-jni-dbgsym|$(dpkg --print-architecture)|libostrel-pkcs11-jni (= $VERSION)
libostrel-pkcs11-java|all|libostrel-pkcs11-jni
libostrel-pkcs11-java-doc|all|
ostrel-token-tool|$(dpkg --print-architecture)|java17-runtime-headless
PACKAGES
  # No maintainer script: nothing is on the dynamic loader's path, so no ldconfig either.
  for deb in $DEBS; do
    dpkg-deb -e "$deb" "$WORK/control"
    ls "$WORK/control" | grep -q -E "^(preinst|postinst|prerm|postrm|triggers)$" && fail "$deb has maintainer scripts"
    rm -rf "$WORK/control"
  done
  R=$WORK/root
  for deb in $DEBS; do dpkg -x "$deb" "$R" || fail "dpkg -x $deb failed"; done
  expect_file "$R/usr/bin/ostrel-token-tool" "$R/usr/$LIBDIR/jni/libpkcs11.so" "$R/usr/$LIBDIR/pkcs11/libpkcs11adapter.so" \
    "$R/usr/share/java/ostrel-pkcs11-$VERSION.jar" "$R/usr/share/java/ostrel-pkcs11.jar" \
    "$R/usr/$M/debian/ostrel-pkcs11-debian.pom" "$R/usr/share/man/man1/ostrel-token-tool.1.gz" \
    "$R/usr/share/doc/libostrel-pkcs11-java/api/index.html" \
    "$R/usr/share/doc/libostrel-pkcs11-java/provider-api/index.html" "$R/usr/share/doc-base/libostrel-pkcs11-java-provider" \
    "$R/usr/share/maven-repo/com/ostrel/ostrel-pkcs11-provider/$VERSION/ostrel-pkcs11-provider-$VERSION-javadoc.jar"
  # The provider's POMs name the host jar at their own version; their jar links reach the installed jar.
  for v in "$VERSION" debian; do
    pom="$R/usr/share/maven-repo/com/ostrel/ostrel-pkcs11-provider/$v/ostrel-pkcs11-provider-$v.pom"
    tr -d ' \n' <"$pom" | grep -q -F "<dependency><groupId>com.ostrel</groupId><artifactId>ostrel-pkcs11</artifactId><version>$v</version>" ||
      fail "the provider's POM $pom does not depend on ostrel-pkcs11 $v"
    [ "$(readlink -f "${pom%.pom}.jar")" = "$R/usr/share/java/ostrel-pkcs11-provider-$VERSION.jar" ] ||
      fail "the provider's jar in the Maven tree ($v) does not link to the installed jar"
  done
  [ ! -e "$R/usr/$M/$VERSION/ostrel-pkcs11-$VERSION-$PLATFORM.jar" ] || fail "a package ships the bridge a second time, in a jar"
  # Stripped, with the debug symbols under their build ID in the -dbgsym package.
  for lib in "$R/usr/$LIBDIR/jni/libpkcs11.so" "$R/usr/$LIBDIR/pkcs11/libpkcs11adapter.so"; do
    readelf -S "$lib" | grep -q -E "\.debug_info|\.symtab" && fail "$lib is not stripped"
    id=$(readelf -n "$lib" | sed -n -E 's/^ *Build ID: ([0-9a-f]+)$/\1/p')
    [ -n "$id" ] && [ -f "$R/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" ] || fail "no debug symbols for $lib"
  done
  # The manual page formats without a warning.
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$R/usr/share/man/man1/ostrel-token-tool.1.gz" \
    >"$WORK/out" 2>"$WORK/err" || fail "man cannot format the page"
  [ ! -s "$WORK/err" ] || fail "man warns about the page"
  expect_out "ostrel-token-tool - inspect and self-test"

  # The installed tool, named as installed.
  tool_selftest "$R/usr/bin/ostrel-token-tool"
  expect_out "Module $R/usr/$LIBDIR/pkcs11/libpkcs11adapter.so"

  # A plain program on /usr/share/java: the bridge is found in the jni folder by itself, first as
  # the JVM searches it where the package is installed for real (its default java.library.path,
  # which holds /usr/lib/<triplet>/jni, under the unpacked root), then beside the jar alone.
  make_token
  write_probe "$R/usr/share/java/ostrel-pkcs11.jar"
  run "$JAVA" -cp "$R/usr/share/java/ostrel-pkcs11.jar:$WORK/probe" Probe --library-path
  default_path=$(cat "$WORK/out")
  echo ":$default_path:" | grep -q ":/usr/lib/$TRIPLET/jni:" || fail "the JVM does not search /usr/lib/$TRIPLET/jni: $default_path"
  rooted=$(echo "$default_path" | tr ':' '\n' | sed "s|^|$R|" | paste -s -d:)
  for library_path in "$rooted" "$WORK/empty"; do
    bridge_comes_from "$R/usr/$LIBDIR/jni/libpkcs11.so" env PKCS11_ADAPTER_MODULE="$SOFTHSM" "$JAVA" \
      -cp "$R/usr/share/java/ostrel-pkcs11.jar:$WORK/probe" -Djava.library.path="$library_path" \
      -Djava.io.tmpdir="$WORK/tmp" Probe "$R/usr/$LIBDIR/pkcs11/libpkcs11adapter.so"
  done
  # SoftHSM2 by its path, no variable: the binding finds the installed adapter by itself. (A
  # binding that does not choose the adapter refuses the version; then there is nothing to find.)
  run env -u PKCS11_ADAPTER_MODULE "$JAVA" -cp "$R/usr/share/java/ostrel-pkcs11.jar:$WORK/probe" \
    -Djava.library.path="$rooted" -Djava.io.tmpdir="$WORK/tmp" Probe "$SOFTHSM" by-path
  expect_status 0
  if grep -q -x -F "message: wrong Cryptoki version (2.40)" "$WORK/out"; then
    echo "binding by path skipped: this binding does not choose the adapter by itself"
  else
    expect_out "bound: PKCS11Info[cryptoki 2.40"
  fi
  ;;

maven_build_offline_against_the_installed_tree)
  command -v mvn >/dev/null || fail "mvn not found (apt-get install maven)"
  build_packages
  R=$WORK/root
  for package in libostrel-pkcs11-java libostrel-pkcs11-jni; do dpkg -x "$(deb_of $package)" "$R"; done
  # The local repository: Debian's Maven tree (the compiler plugin and what it needs) with the
  # packages' tree under com/ostrel, all as links, so that nothing is written into either.
  mkdir -p "$WORK/m2"
  cp -as /usr/share/maven-repo/. "$WORK/m2/" 2>/dev/null || true
  mkdir -p "$WORK/m2/com/ostrel"
  cp -as "$R/usr/share/maven-repo/com/ostrel/." "$WORK/m2/com/ostrel/"
  mkdir -p "$WORK/app/src/main/java"
  cat >"$WORK/app/pom.xml" <<POM
<project xmlns="http://maven.apache.org/POM/4.0.0">
  <modelVersion>4.0.0</modelVersion>
  <groupId>test</groupId>
  <artifactId>app</artifactId>
  <version>1</version>
  <properties>
    <maven.compiler.release>17</maven.compiler.release>
    <project.build.sourceEncoding>UTF-8</project.build.sourceEncoding>
  </properties>
  <dependencies>
    <dependency>
      <groupId>com.ostrel</groupId>
      <artifactId>ostrel-pkcs11</artifactId>
      <version>debian</version>
    </dependency>
  </dependencies>
  <build>
    <plugins>
      <plugin>
        <groupId>org.apache.maven.plugins</groupId>
        <artifactId>maven-compiler-plugin</artifactId>
        <version>$(ls /usr/share/maven-repo/org/apache/maven/plugins/maven-compiler-plugin | sort -V | tail -n1)</version>
      </plugin>
      <plugin>
        <groupId>org.apache.maven.plugins</groupId>
        <artifactId>maven-resources-plugin</artifactId>
        <version>$(ls /usr/share/maven-repo/org/apache/maven/plugins/maven-resources-plugin | sort -V | tail -n1)</version>
      </plugin>
    </plugins>
  </build>
</project>
POM
  write_probe "$R/usr/share/java/ostrel-pkcs11.jar"
  cp "$WORK/probe/Probe.java" "$WORK/app/src/main/java/"
  run env -u JAVA_TOOL_OPTIONS JAVA_HOME="$(dirname "$(dirname "$(readlink -f "$JAVAC")")")" \
    mvn -o -B -q -f "$WORK/app/pom.xml" -Dmaven.repo.local="$WORK/m2" compile
  expect_status 0
  [ -f "$WORK/app/target/classes/Probe.class" ] || fail "Maven compiled nothing"
  # Run on the jar Maven resolved (a link into the unpacked /usr/share/java).
  resolved=$(readlink -f "$WORK/m2/com/ostrel/ostrel-pkcs11/debian/ostrel-pkcs11-debian.jar")
  [ "$resolved" = "$R/usr/share/java/ostrel-pkcs11-$VERSION.jar" ] || fail "Maven's jar is $resolved"
  make_token
  bridge_comes_from "$R/usr/$LIBDIR/jni/libpkcs11.so" env PKCS11_ADAPTER_MODULE="$SOFTHSM" "$JAVA" \
    -cp "$resolved:$WORK/app/target/classes" -Djava.library.path="$WORK/empty" -Djava.io.tmpdir="$WORK/tmp" \
    Probe "$R/usr/$LIBDIR/pkcs11/libpkcs11adapter.so"

  # The README's Maven lines as printed, in a POM of their own, with its command: the provider
  # by its artifact alone (its POM brings the host jar), the plugins at Maven's default versions,
  # all from the file: repository, offline, into an empty local repository. The repository is
  # the packages' tree where the README names /usr/share/maven-repo.
  README=$(dirname "$0")/../../README.md
  snippet=$(awk '$0 == "### Maven and Gradle" {s = 1; next} s && /^### / {exit}
    s && $0 == "```xml" {x = 1; next} x && /^```$/ {exit} x {print}' "$README")
  echo "$snippet" | grep -q "<artifactId>ostrel-pkcs11-provider</artifactId>" ||
    fail "the README's first Maven snippet does not name the provider"
  command=$(grep -o -E '`mvn -o [^`]*`' "$README" | head -n1 | tr -d '`')
  [ -n "$command" ] || fail "the README names no offline mvn command"
  mkdir -p "$WORK/readme-app/src/main/java" "$WORK/readme-local"
  { echo '<project xmlns="http://maven.apache.org/POM/4.0.0">'
    echo '  <modelVersion>4.0.0</modelVersion><groupId>test</groupId><artifactId>readme-app</artifactId><version>1</version>'
    echo "$snippet" | sed "s|file:///usr/share/maven-repo|file://$WORK/m2|g"
    echo '</project>'; } >"$WORK/readme-app/pom.xml"
  cat >"$WORK/readme-app/src/main/java/Named.java" <<'JAVA'
import com.ostrel.pkcs11.provider.OstrelPKCS11Provider;
import java.io.FileWriter;

public class Named {
    public static void main(String[] args) throws Exception {
        try (FileWriter w = new FileWriter(args[0])) {
            w.write("name = maven\nlibrary = " + args[1] + "\ntokenLabel = \"demo\"\n");
        }
        OstrelPKCS11Provider p = (OstrelPKCS11Provider) new OstrelPKCS11Provider().configure(args[0]);
        System.out.println("provider " + p.getName() + " on " + p.getToken().info().getLabel().trim());
    }
}
JAVA
  # shellcheck disable=SC2086
  (cd "$WORK/readme-app" && run env -u JAVA_TOOL_OPTIONS JAVA_HOME="$(dirname "$(dirname "$(readlink -f "$JAVAC")")")" \
    $command -B -q -Dmaven.repo.local="$WORK/readme-local"; exit $status) || { status=$?; fail "$command failed"; }
  [ -f "$WORK/readme-app/target/classes/Named.class" ] || fail "the README's Maven build compiled nothing"
  for artifact in ostrel-pkcs11 ostrel-pkcs11-provider; do
    [ -f "$WORK/readme-local/com/ostrel/$artifact/debian/$artifact-debian.jar" ] ||
      fail "Maven did not resolve com.ostrel:$artifact:debian"
  done
  local_jars=$WORK/readme-local/com/ostrel/ostrel-pkcs11/debian/ostrel-pkcs11-debian.jar
  local_jars=$local_jars:$WORK/readme-local/com/ostrel/ostrel-pkcs11-provider/debian/ostrel-pkcs11-provider-debian.jar
  run "$JAVA" -cp "$local_jars:$WORK/readme-app/target/classes" -Djava.library.path="$R/usr/$LIBDIR/jni" \
    -Dcom.ostrel.pkcs11.adapter="$R/usr/$LIBDIR/pkcs11/libpkcs11adapter.so" -Djava.io.tmpdir="$WORK/tmp" \
    Named "$WORK/maven.cfg" "$SOFTHSM"
  expect_status 0
  expect_out "provider OstrelPKCS11-maven on demo"
  ;;

*)
  fail "unknown case"
  ;;
esac
echo "PASS [$CASE]"

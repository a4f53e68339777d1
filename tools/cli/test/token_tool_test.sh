#!/usr/bin/env bash
# End-to-end cases of the token tool: the real launcher, the real bridge and SoftHSM2 on a
# throwaway token of its own, under -Xcheck:jni. One case per run; CTest runs each.
# usage: token_tool_test.sh CASE TOOL SOFTHSM2_MODULE SOFTHSM2_UTIL ADAPTER BRIDGE
set -u

CASE=$1 TOOL=$2 SOFTHSM=$3 UTIL=$4 ADAPTER=${5:-} BRIDGE=${6:-}

WORK=$(mktemp -d "${TMPDIR:-/tmp}/token-tool-test.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
# Throwaway PINs, different on every run, so that finding one in the output means it leaked.
USER_PIN="user-$RANDOM$RANDOM"
SO_PIN="so-$RANDOM$RANDOM"
# Cases without a token still point SoftHSM2 at the run's own (empty) store.
export SOFTHSM2_CONF="$WORK/softhsm2.conf"
. "$(dirname "$0")/../../softhsm-store.sh"
export TOKEN_TOOL_JAVA_OPTS="-Xcheck:jni"
unset PKCS11_PIN PKCS11_ADAPTER_MODULE

fail() {
  echo "FAIL [$CASE]: $*"
  for stream in out err; do
    [ -f "$WORK/$stream" ] && { echo "--- std$stream of the last run:"; cat "$WORK/$stream"; }
  done
  exit 1
}

need_softhsm() {
  [ -n "$SOFTHSM" ] && [ -f "$SOFTHSM" ] || fail "libsofthsm2.so not found (install libsofthsm2)"
  [ -n "$UTIL" ] && [ -x "$UTIL" ] || fail "softhsm2-util not found (install softhsm2)"
}

need_adapter() {
  [ -n "$ADAPTER" ] && [ -f "$ADAPTER" ] || fail "the 2.01 adapter (libpkcs11adapter.so) is not built"
}

# A fresh token labelled "demo" in its own token directory, next to SoftHSM2's spare slot.
make_token() {
  need_softhsm
  softhsm_store "$WORK"
  "$UTIL" --init-token --free --label demo --so-pin "$SO_PIN" --pin "$USER_PIN" >/dev/null 2>"$WORK/init.err" ||
    { cat "$WORK/init.err"; fail "softhsm2-util could not initialise the token"; }
}

# Runs the tool without a terminal; sets $status. Any JNI check warning fails the case.
run_tool() {
  status=0
  "$TOOL" "$@" >"$WORK/out" 2>"$WORK/err" </dev/null || status=$?
  if grep -q -E "WARNING in native method|FATAL ERROR in native method|JNI local refs" "$WORK/out" "$WORK/err"; then
    fail "-Xcheck:jni reported a problem"
  fi
  if grep -q -F -e "$USER_PIN" -e "$SO_PIN" "$WORK/out" "$WORK/err"; then
    fail "a PIN appears in the tool's output"
  fi
}

expect_status() { [ "$status" -eq "$1" ] || fail "exit status $status, expected $1"; }
expect_out() { for text in "$@"; do grep -q -F -- "$text" "$WORK/out" || fail "stdout lacks: $text"; done; }
expect_err() { for text in "$@"; do grep -q -F -- "$text" "$WORK/err" || fail "stderr lacks: $text"; done; }
expect_no_out() { for text in "$@"; do ! grep -q -F -- "$text" "$WORK/out" || fail "stdout has: $text"; done; }
# The line of a self-test step must carry this result (OK, FAIL, SKIP) and these texts.
expect_step() {
  local step=$1 result=$2; shift 2
  local line
  line=$(grep -F -- "  $step  " "$WORK/out" | head -n1)
  [ -n "$line" ] || fail "no line for the step \"$step\""
  [[ "$line" == *"  $result "* ]] || fail "step \"$step\" is not $result: $line"
  for text in "$@"; do [[ "$line" == *"$text"* ]] || fail "step \"$step\" lacks \"$text\": $line"; done
}
token_objects() { (cd "$WORK/tokens" && find . -name '*.object' | sort); }

STEPS=("open R/W session" "log in as user" "read session information" "generate RSA key pair (2048 bits)"
  "read public key attributes" "generate DES3 key" "sign (CKM_SHA1_RSA_PKCS)" "verify (CKM_SHA1_RSA_PKCS)"
  "verify a tampered signature" "encrypt (CKM_DES3_CBC)" "decrypt (CKM_DES3_CBC)" "digest (CKM_SHA_1 of \"abc\")"
  "digest (CKM_SHA256 of \"abc\")" "AES-CBC round trip (CKM_AES_CBC_PAD)" "AES-GCM round trip (CKM_AES_GCM)"
  "ECDSA P-256 sign and verify" "generate random" "find the test objects" "destroy the test objects" "log out" "close session")

case "$CASE" in
selftest_passes_on_a_throwaway_token)
  make_token
  need_adapter
  before=$(token_objects)
  PKCS11_ADAPTER_MODULE="$SOFTHSM" PKCS11_PIN="$USER_PIN" run_tool --module "$ADAPTER"
  expect_status 0
  # The tables: module, slots (the token and SoftHSM2's spare slot), slot, token, mechanisms.
  expect_out "Module $ADAPTER" "Cryptoki version" "Library version" \
    "Slots with a token (2)" "Slot ID" "TOKEN_PRESENT" "(not initialised)" "demo" \
    "(the first slot with an initialised token)" "Serial number" \
    "LOGIN_REQUIRED" "USER_PIN_INITIALIZED" "TOKEN_INITIALIZED" \
    "Sessions (open / max)" "PIN length (min .. max)" "UTC time"
  grep -q -E "^  Sessions \(open / max\) +n/a / no limit$" "$WORK/out" ||
    fail "unavailable and effectively infinite counts are not shown as n/a and no limit"
  grep -q -E "^  Private memory \(free / total\) +n/a / n/a$" "$WORK/out" || fail "memory sizes not shown as n/a (without a unit)"
  grep -q -E "^  Real module +$SOFTHSM \(through the 2.01 adapter\)$" "$WORK/out" || fail "the real module is not named"
  # Mechanisms by name and hex, with their sizes and flags by name.
  # Key sizes with the unit the standard gives them: bits for RSA, bytes for AES; none for a digest.
  grep -q -E "^  CKM_RSA_PKCS_KEY_PAIR_GEN +0x00000000 +yes +512 bits +16384 bits +0x00010000 GENERATE_KEY_PAIR$" "$WORK/out" ||
    fail "no readable row for CKM_RSA_PKCS_KEY_PAIR_GEN"
  grep -q -E "^  CKM_AES_KEY_GEN +0x00001080 +yes +16 bytes +32 bytes +0x00008000 GENERATE$" "$WORK/out" ||
    fail "no readable row for CKM_AES_KEY_GEN"
  grep -q -E "^  CKM_SHA_1 +0x00000220 +yes +0 +0 +0x00000400 DIGEST$" "$WORK/out" || fail "no readable row for CKM_SHA_1"
  expect_out "Min key size" "Max key size"
  expect_out "CKM_DES3_CBC" "CKM_SHA1_RSA_PKCS" "ENCRYPT DECRYPT"
  # The bridge's mark: the later mechanisms it encodes (every one SoftHSM2 lists).
  grep -q -E "^  CKM_AES_GCM +0x00001087 +yes " "$WORK/out" || fail "CKM_AES_GCM not marked as driven by the bridge"
  grep -q -E "^  CKM_AES_CBC_ENCRYPT_DATA +0x00001105 +yes " "$WORK/out" ||
    fail "CKM_AES_CBC_ENCRYPT_DATA not marked as driven by the bridge"
  grep -q -E " no +[0-9n/a]+( bits| bytes)? +[0-9n/a]+( bits| bytes)? +0x" "$WORK/out" && fail "a mechanism SoftHSM2 lists is marked as refused"
  expect_out "can be started through the bridge"
  # Every step of the self-test is OK, and the summary says so.
  for step in "${STEPS[@]}"; do expect_step "$step" OK " ms "; done
  expect_step "verify a tampered signature" OK "rejected (false)"
  expect_step "digest (CKM_SHA_1 of \"abc\")" OK "a9993e36"
  expect_step "digest (CKM_SHA256 of \"abc\")" OK "ba7816bf"
  expect_step "AES-GCM round trip (CKM_AES_GCM)" OK "a tampered tag is refused"
  expect_out "Self-test: all ${#STEPS[@]} steps OK"
  expect_no_out "FAIL" "SKIP"
  # Session objects only: the token holds the same objects as before.
  [ "$(token_objects)" == "$before" ] || fail "the token's objects changed"
  ;;

inspection_needs_no_pin)
  make_token
  need_adapter
  PKCS11_ADAPTER_MODULE="$SOFTHSM" run_tool --module "$ADAPTER" --no-selftest
  expect_status 0
  expect_out "Mechanisms (" "CKM_RSA_PKCS"
  expect_no_out "Self-test" "PIN for"
  ;;

token_objects_are_made_and_destroyed_again)
  make_token
  need_adapter
  before=$(token_objects)
  PKCS11_ADAPTER_MODULE="$SOFTHSM" PKCS11_PIN="$USER_PIN" run_tool --module "$ADAPTER" --token-objects
  expect_status 0
  expect_out "(token objects, destroyed at the end)" "Self-test: all ${#STEPS[@]} steps OK"
  expect_step "read public key attributes" OK "CKA_TOKEN true"
  expect_step "find the test objects" OK "found 6 of 6"
  expect_step "destroy the test objects" OK "6 destroyed, none left"
  expect_no_out "FAIL" "SKIP"
  [ "$(token_objects)" == "$before" ] || fail "the token's objects changed"
  ;;

mechanisms_left_out_are_skipped_by_name)
  make_token
  need_adapter
  PKCS11_ADAPTER_MODULE="$SOFTHSM" PKCS11_PIN="$USER_PIN" run_tool --module "$ADAPTER" --without CKM_AES_GCM,0x40
  expect_status 0
  expect_step "AES-GCM round trip (CKM_AES_GCM)" SKIP "CKM_AES_GCM left out (--without)"
  expect_step "AES-CBC round trip (CKM_AES_CBC_PAD)" OK
  PKCS11_ADAPTER_MODULE="$SOFTHSM" PKCS11_PIN="$USER_PIN" run_tool --module "$ADAPTER" --without CKM_NO_SUCH
  expect_status 2
  expect_err "--without takes mechanism names"
  ;;

wrong_pin_is_reported_by_name_and_code)
  make_token
  need_adapter
  PKCS11_ADAPTER_MODULE="$SOFTHSM" PKCS11_PIN="not-the-$USER_PIN" run_tool --module "$ADAPTER"
  expect_status 1
  expect_step "log in as user" FAIL "CKR_PIN_INCORRECT (0xA0)"
  # Where the PIN came from, and that wrong ones count towards the lock-out.
  grep -A1 -F "  log in as user  " "$WORK/out" | grep -q -F "      hint: the PIN came from PKCS11_PIN; check it before the next run: each wrong PIN counts towards the token's lock-out" ||
    fail "no hint under the refused login"
  expect_step "generate RSA key pair (2048 bits)" SKIP "not logged in"
  # A skipped step shows no time.
  grep -F "  SKIP " "$WORK/out" | grep -q " ms " && fail "a skipped step shows a time"
  expect_step "sign (CKM_SHA1_RSA_PKCS)" SKIP
  expect_step "digest (CKM_SHA_1 of \"abc\")" OK
  expect_step "close session" OK
  # Nothing was made, so there was nothing to find or destroy: skipped, not OK.
  expect_step "find the test objects" SKIP "no test object was made"
  expect_step "destroy the test objects" SKIP "no test object was made"
  expect_out "Self-test: 1 failed"
  ;;

missing_pin_without_a_terminal_fails_the_login)
  make_token
  need_adapter
  PKCS11_ADAPTER_MODULE="$SOFTHSM" run_tool --module "$ADAPTER"
  expect_status 1
  expect_step "log in as user" FAIL "no user PIN: set PKCS11_PIN"
  PKCS11_ADAPTER_MODULE="$SOFTHSM" PKCS11_PIN= run_tool --module "$ADAPTER"
  expect_status 1
  expect_step "log in as user" FAIL "PKCS11_PIN is set but empty"
  ;;

newer_module_given_directly)
  # SoftHSM2 (2.40) by its path, PKCS11_ADAPTER_MODULE unset: bound through the adapter and
  # self-tested. A binding that cannot choose the adapter by itself refuses the version, and
  # the advice is then the variable alone (the adapter is the tool's default, no --module).
  need_adapter
  make_token
  PKCS11_PIN="$USER_PIN" run_tool --module "$SOFTHSM"
  if grep -q -x -F "token-tool: cannot bind the module $SOFTHSM: wrong Cryptoki version (2.40)" "$WORK/err"; then
    expect_status 3
    expect_err "cannot bind the module $SOFTHSM: wrong Cryptoki version (2.40)" "binds Cryptoki 2.0 and 2.01 modules only"
    grep -q -x -F "    PKCS11_ADAPTER_MODULE=$SOFTHSM token-tool" "$WORK/err" || fail "the advice is not the variable alone"
    [ -s "$WORK/out" ] && fail "tables printed for a module that did not bind"
  else
    expect_status 0
    expect_out "Module $SOFTHSM" "Self-test: all ${#STEPS[@]} steps OK"
  fi
  ;;

unloadable_module_file_is_explained)
  printf 'not a library\n' >"$WORK/not-a-library.so"
  # path | the reason the tool must give (with the path, on its first line)
  while IFS='|' read -r path explanation; do
    run_tool --module "$path"
    expect_status 3
    head -n1 "$WORK/err" | grep -q -F "token-tool: cannot bind " || fail "the first line does not say what failed"
    head -n1 "$WORK/err" | grep -q -F -- "$path" || fail "the first line does not name $path"
    expect_err "$explanation"
  done <<EOF
$WORK/no-such-dir/libnothing.so|no such file
$WORK/not-a-library.so|not a shared library: the file has no ELF header
$WORK|a directory, not a shared library
libno-such-module-anywhere.so|a bare file name is looked up on the dynamic loader's search path only
$BRIDGE|C_GetFunctionList
$BRIDGE|not a Cryptoki module
EOF
  # A directory gets no advice to run ldd on it.
  run_tool --module "$WORK"
  ! grep -q ldd "$WORK/err" || fail "ldd advised for a directory"
  # The adapter without its variable says what it lacks, whatever its own failure.
  if [ -n "$ADAPTER" ]; then
    run_tool --module "$ADAPTER"
    if [ "$status" -ne 0 ]; then
      expect_status 3
      expect_err "PKCS11_ADAPTER_MODULE is not set: the adapter needs the path of the real module in it."
    fi
  fi
  ;;

slot_and_token_choice)
  make_token
  need_adapter
  export PKCS11_ADAPTER_MODULE="$SOFTHSM"
  run_tool --module "$ADAPTER" --no-selftest
  expect_status 0
  slot=$(sed -n -E 's/^Slot (0x[0-9A-F]{8}) \(([0-9]+)\) \(the first slot with an initialised token\)$/\2/p' "$WORK/out")
  [ -n "$slot" ] || fail "no chosen slot line"
  hex=$(printf '0x%08X' "$slot")
  # arguments | status | stream | text
  while IFS='|' read -r args want stream text; do
    # shellcheck disable=SC2086
    run_tool --module "$ADAPTER" --no-selftest $args
    expect_status "$want"
    "expect_$stream" "$text"
  done <<EOF
--slot $slot|0|out|Slot $hex ($slot) (as asked)
--slot $hex|0|out|Slot $hex ($slot) (as asked)
--token demo|0|out|Slot $hex ($slot) (token "demo")
--slot 0x7FFFFFF0|3|err|no slot 0x7FFFFFF0 (2147483632) with a token
--token no-such-token|3|err|no token labelled "no-such-token"
--slot twelve|2|err|--slot takes a slot ID
--slot 1 --token demo|2|err|give one of --slot, --token and --uri
EOF
  ;;

uri_selects_module_slot_and_token)
  # The module by module-path, by its name in p11-kit's registry, or as the first registered
  # module with a matching token: the machine's own registry, which registers SoftHSM2; its
  # store is the run's (SOFTHSM2_CONF). A temporary home keeps what other modules write.
  make_token
  need_adapter
  registration=/usr/share/p11-kit/modules/softhsm2.module
  [ -f "$registration" ] || fail "$registration not found: SoftHSM2 is not registered with p11-kit (install libsofthsm2)"
  mkdir "$WORK/home"
  export HOME="$WORK/home"
  unset XDG_CONFIG_HOME
  # arguments | status | stream | text
  while IFS='|' read -r args want stream text; do
    # shellcheck disable=SC2086
    run_tool --no-selftest $args
    expect_status "$want"
    "expect_$stream" "$text"
  done <<EOF
--uri pkcs11:token=demo?module-path=$SOFTHSM|0|out|(the first the URI matches)
--uri pkcs11:token=demo?module-path=$SOFTHSM|0|out|pkcs11:token=demo;manufacturer=SoftHSM%20project;serial=
--uri pkcs11:token=demo?module-name=softhsm2|0|out|in the module registered with p11-kit as softhsm2)
--uri pkcs11:token=demo;model=SoftHSM%20v2|0|out|in the module registered with p11-kit as softhsm2)
--uri pkcs11:library-description=Implementation%20of%20PKCS11;token=demo|0|out|in the module registered with p11-kit as softhsm2)
--uri pkcs11:token=nothing?module-name=softhsm2|3|err|no token matches pkcs11:token=nothing?module-name=softhsm2
--uri pkcs11:token=demo?module-name=nosuch|3|err|no module named "nosuch" is registered and enabled with p11-kit
--uri pkcs11:token=demo?module-path=/elsewhere/libother.so --module $ADAPTER|3|err|is not the module given
--uri pkcs11:token=demo?pin-value=1234|2|err|pin-value puts the PIN on the command line
--uri pkcs11:token=de%2|2|err|--uri: not a PKCS #11 URI: at position 15
--uri pkcs11:token=demo --slot 1|2|err|give one of --slot, --token and --uri
EOF
  # The PIN from the file pin-source names, for the self-test; one open to every user is refused.
  printf '%s\n' "$USER_PIN" >"$WORK/pin"
  chmod 600 "$WORK/pin"
  run_tool --uri "pkcs11:token=demo?module-name=softhsm2&pin-source=file:$WORK/pin"
  expect_status 0
  expect_step "log in as user" OK
  chmod 644 "$WORK/pin"
  run_tool --uri "pkcs11:token=demo?module-name=softhsm2&pin-source=file:$WORK/pin"
  expect_status 1
  expect_out "may be read or written by every user"
  ;;

objects_are_listed_with_their_uris)
  # A key pair imported with softhsm2-util: its public key is seen without login.
  make_token
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$WORK/key.pem" 2>/dev/null ||
    fail "openssl could not make an EC key"
  "$UTIL" --import "$WORK/key.pem" --token demo --label "signer 1" --id 0a0b --pin "$USER_PIN" >/dev/null ||
    fail "softhsm2-util could not import the key"
  rm -f "$WORK/key.pem"
  run_tool --no-selftest --objects --uri "pkcs11:token=demo?module-path=$SOFTHSM"
  expect_status 0
  expect_out "Objects visible without login (1)" \
    "CKO_PUBLIC_KEY  signer 1  0a0b  pkcs11:token=demo;manufacturer=SoftHSM%20project;serial=" \
    ";model=SoftHSM%20v2;object=signer%201;type=public;id=%0A%0B"
  # The URI's object attributes choose among the objects.
  run_tool --no-selftest --objects --uri "pkcs11:token=demo;type=cert?module-path=$SOFTHSM"
  expect_status 0
  expect_out "Objects visible without login (0)"
  ;;

list_modules_shows_the_registered_modules_and_their_tokens)
  make_token
  [ -f /usr/share/p11-kit/modules/softhsm2.module ] ||
    fail "SoftHSM2 is not registered with p11-kit (install libsofthsm2)"
  mkdir "$WORK/home"
  export HOME="$WORK/home"
  unset XDG_CONFIG_HOME
  run_tool --list-modules
  expect_status 0
  expect_out "enable-in and disable-in know this tool as ostrel-token-tool and java" \
    "Module softhsm2 (package: /usr/share/p11-kit/modules/softhsm2.module)" \
    "demo               pkcs11:token=demo;manufacturer=SoftHSM%20project;serial="
  # Each registered module of the machine is listed by its name.
  for file in /usr/share/p11-kit/modules/*.module /etc/pkcs11/modules/*.module; do
    [ -f "$file" ] || continue
    expect_out "Module $(basename "$file" .module) ("
  done
  ;;

no_token_and_write_protected_are_told_apart)
  need_softhsm
  need_adapter
  export PKCS11_ADAPTER_MODULE="$SOFTHSM"
  # A store without an initialised token: SoftHSM2 shows its one spare slot.
  softhsm_store "$WORK"
  run_tool --module "$ADAPTER" --no-selftest
  expect_status 3
  expect_err "none of the 1 slots with a token holds an initialised token"
  # That slot chosen by hand: shown with --no-selftest; no self-test on it, but the reason (exit 3).
  spare=$(sed -n -E 's/^  (0x[0-9A-F]{8}) \([0-9]+\) .*\(not initialised\)$/\1/p' "$WORK/out" | head -n1)
  [ -n "$spare" ] || fail "the spare slot is not listed as not initialised"
  run_tool --module "$ADAPTER" --slot "$spare" --no-selftest
  expect_status 0
  PKCS11_PIN=unused run_tool --module "$ADAPTER" --slot "$spare"
  expect_status 3
  expect_err "the token in slot $spare" "is not initialised: there is nothing to self-test"
  expect_no_out "Self-test on slot"
  # A module with no slot at all (OpenSC without a reader) is told apart from that.
  OPENSC=$(find /usr/lib -name opensc-pkcs11.so 2>/dev/null | head -n1)
  if [ -n "$OPENSC" ]; then
    PKCS11_ADAPTER_MODULE="$OPENSC" OPENSC_CONF="$WORK/opensc.conf" run_tool --module "$ADAPTER" --no-selftest
    expect_status 3
    expect_err "the module has no slot with a token in it"
  else
    echo "skipped the no-slot part: no opensc-pkcs11.so (opensc-pkcs11)"
  fi
  # A write-protected token (the p11-kit trust module's) is self-tested in a read-only session;
  # it lists no mechanism and has no RNG, so every step that needs one is skipped. Token
  # objects it cannot make: refused before the self-test.
  TRUST=$(find /usr/lib -name p11-kit-trust.so 2>/dev/null | head -n1)
  if [ -n "$TRUST" ]; then
    export PKCS11_ADAPTER_MODULE="$TRUST"
    run_tool --module "$ADAPTER"
    expect_status 0
    expect_out "flagged write-protected: the self-test runs in a read-only session"
    expect_step "open R/O session" OK
    expect_step "generate random" SKIP "no RNG flag"
    run_tool --module "$ADAPTER" --token-objects
    expect_status 3
    expect_err "is write-protected: it makes no token objects"
    expect_no_out "Self-test on slot"
  else
    echo "skipped the write-protected part: no p11-kit-trust.so (p11-kit-modules)"
  fi
  ;;

module_texts_are_shown_with_control_characters_escaped)
  need_adapter
  need_softhsm
  softhsm_store "$WORK"
  # A label that would set the terminal's title, clear the screen, open a C1 control sequence
  # and reverse the text after it, were it printed as it came.
  label=$'\e]0;pwned\a\e[2J\xc2\x9b31m\xe2\x80\xaeX\\'
  "$UTIL" --init-token --free --label "$label" --so-pin "$SO_PIN" --pin "$USER_PIN" >/dev/null 2>"$WORK/init.err" ||
    { cat "$WORK/init.err"; fail "softhsm2-util could not initialise the token"; }
  for locale in C C.UTF-8; do
    LC_ALL=$locale PKCS11_ADAPTER_MODULE="$SOFTHSM" PKCS11_PIN="$USER_PIN" run_tool --module "$ADAPTER"
    expect_status 0
    escaped='\x1B]0;pwned\x07\x1B[2J\x9B31m\u202EX\\'
    expect_out "  Label                          $escaped" "token \"$escaped\" (session objects only"
    grep -q -F "  $escaped" "$WORK/out" || fail "the slot table does not show the label escaped"
    # Not one control character (C0, DEL, C1) nor the override reaches the terminal.
    LC_ALL=C grep -q -P '[\x00-\x09\x0B-\x1F\x7F]|\xC2[\x80-\x9F]|\xE2\x80\xAE' "$WORK/out" "$WORK/err" &&
      fail "a control character reached the output ($locale)"
  done
  ;;

write_protected_token_with_session_objects_is_self_tested)
  # NSS's "Generic Crypto Services" token is flagged write-protected, yet makes session objects
  # in a read-only session: the whole self-test runs there, and the tool says why.
  need_adapter
  NSS=$(find /usr/lib -name libsoftokn3.so 2>/dev/null | head -n1)
  [ -n "$NSS" ] || fail "libsoftokn3.so not found (install libnss3)"
  mkdir "$WORK/nss"
  PKCS11_ADAPTER_MODULE="$NSS" PKCS11_ADAPTER_INIT_ARGS="configdir='sql:$WORK/nss'" run_tool --module "$ADAPTER"
  expect_status 0
  expect_out "token \"NSS Generic Crypto Services\"" \
    "The token is flagged write-protected: the self-test runs in a read-only session" "Self-test: all 21 steps OK"
  expect_step "open R/O session" OK
  expect_step "read session information" OK "RO_PUBLIC_SESSION"
  expect_step "AES-GCM round trip (CKM_AES_GCM)" OK "a tampered tag is refused"
  expect_step "find the test objects" OK "found 6 of 6"
  expect_no_out "FAIL" "SKIP"  # By its path with the initialisation string, no variable: the same self-test.
  rm -rf "$WORK/nss" && mkdir "$WORK/nss"
  # Without the string, NSS refuses C_Initialize: the tool names its own option, not a Java call.
  run_tool --module "$NSS"
  if ! grep -q -F "token-tool: cannot bind the module $NSS: wrong Cryptoki version" "$WORK/err"; then
    expect_status 3
    expect_err "cannot bind $NSS: the module refused C_Initialize with CKR_ARGUMENTS_BAD (0x7)" \
      "Give it with --init-string TEXT (NSS's software token, for one: --init-string \"configdir='sql:DIR'\""
    grep -q -F "bind(path" "$WORK/err" && fail "the tool's hint names a Java call"
  fi
  run_tool --module "$NSS" --init-string "configdir='sql:$WORK/nss'"
  if grep -q -F "token-tool: cannot bind the module $NSS: wrong Cryptoki version" "$WORK/err"; then
    echo "binding NSS by its path skipped: this binding does not choose the adapter by itself"
  else
    expect_status 0
    expect_out "The token is flagged write-protected: the self-test runs in a read-only session" "Self-test: all 21 steps OK"
  fi
  ;;

pin_is_never_taken_from_the_command_line)
  # arguments | status | stream | text (the PIN never appears: run_tool checks)
  while IFS='|' read -r args want stream text; do
    # shellcheck disable=SC2086
    run_tool $args
    expect_status "$want"
    "expect_$stream" "$text"
  done <<EOF
--pin=$USER_PIN|2|err|the PIN is never taken from the command line
--pin $USER_PIN|2|err|the PIN is never taken from the command line
--module x --so-pin=$SO_PIN|2|err|the PIN is never taken from the command line
$USER_PIN|2|err|unexpected argument 1, not shown as it may be a PIN
--no-selftest $USER_PIN|2|err|unexpected argument 2 (after "--no-selftest")
-$USER_PIN|2|err|unknown option: argument 1, not shown as it may be a PIN
--$USER_PIN=x|2|err|unknown option: argument 1, not shown as it may be a PIN
--slot $USER_PIN|2|err|--slot takes a slot ID (decimal or 0x-hex, 32 bits); the value given is not one
--without CKM_AES_GCM,$USER_PIN|2|err|--without takes mechanism names
--version|0|out|token-tool 
-V|0|out|token-tool 
--bogus|2|err|Try token-tool --help.
--help|0|out|The user PIN is read from the environment variable PKCS11_PIN
-h|0|out|usage: token-tool [--module PATH [--init-string TEXT]]
EOF
  ;;

*)
  fail "unknown case"
  ;;
esac
echo "PASS [$CASE]"

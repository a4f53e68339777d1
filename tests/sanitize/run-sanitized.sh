#!/bin/sh
# Configures and builds a tree of this project with AddressSanitizer and
# UndefinedBehaviorSanitizer (PKCS11_SANITIZE=ON), only the native,
# reliability and concurrency tests and what they need, and runs those tests
# there (the fuzzers and the concurrency test for a shorter time). Any
# sanitizer report ends its test process with a failure. Unoptimised
# (Debug): it builds in a third of the time, and the sanitizers see every
# access as written.
#   run-sanitized.sh <cmake> <ctest> <source dir> <tree> <jobs> <generator> <c++ compiler> <c compiler> <java home>
set -eu
cmake=$1 ctest=$2 source=$3 tree=$4 jobs=$5 generator=$6 cxx=$7 cc=$8
JAVA_HOME=$9
export JAVA_HOME

log=$tree.log
mkdir -p "$tree"
step() {
  # Quiet on success; the whole log on failure.
  if ! "$@" >"$log" 2>&1; then
    cat "$log"
    echo "sanitizer build: failed: $*"
    exit 1
  fi
}
step "$cmake" -S "$source" -B "$tree" -G "$generator" \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" \
  -DPKCS11_SANITIZE=ON -DPKCS11_STRESS_SECONDS=10
step "$cmake" --build "$tree" --target sanitized-tests -j "$jobs"

# The JVM handles SIGSEGV itself (null checks, safepoints): the sanitizer
# leaves it alone. Leak checking of a whole JVM says nothing about the bridge
# (test_memory_growth covers that); a small quarantine keeps the tests that
# measure resident memory meaningful; an allocation that cannot be had
# returns null, as it does without the sanitizer, so that the bridge's own
# answer to it is what gets tested.
ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1:detect_leaks=0:quarantine_size_mb=16:allocator_may_return_null=1:halt_on_error=1
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
RELIABILITY_FUZZ_SECONDS=20
export ASAN_OPTIONS UBSAN_OPTIONS RELIABILITY_FUZZ_SECONDS
status=0
"$ctest" --test-dir "$tree" -R '^(native|reliability|concurrency)\.' --output-on-failure -j "$jobs" || status=$?
# What the sanitized concurrency and fuzz runs did (their output is shown only on failure).
grep -hE '^concurrency:|^(mock|softhsm2): [0-9]+ calls in' "$tree/Testing/Temporary/LastTest.log" | sed 's/^/sanitized /' || true
exit $status

#!/usr/bin/env bash
# The benchmarks, side by side on one throwaway SoftHSM2 token, in one run:
#   C      direct calls through SoftHSM2's function list (Google Benchmark): the floor
#   bridge the bridge from Java through the host layer, bound through the 2.01 adapter
#   jdk    the JDK's built-in Cryptoki wrapper (sun.security.pkcs11.wrapper)
# then the anatomy of the bridge's own overhead, and the report: bench/results/results.md,
# results.csv and ratios.png.
#
# usage: bench/run.sh BUILD_DIR
# Environment: BENCH_ROUNDS (rounds of the three, default 5), BENCH_REPEATS (timed
# repeats per operation and round, default 3), BENCH_REPEAT_MS (length of one repeat,
# default 100), BENCH_WARMUP_MS (default 300), BENCH_CPUS (the CPUs all three run on,
# a taskset list; default the last four this process may use, "all" for no pinning),
# BENCH_PAIRS (pairs of repeats per operation of the paired run, default 11),
# BENCH_THREAD_ROUNDS and BENCH_THREAD_REPEATS (rounds and repeats of 1 s of the AES-GCM rows
# at 1, 4 and 16 threads, default 3 and 3), BENCH_PROVIDER_REPEATS (default 5) and
# BENCH_PROVIDER_MS (default 1000) for the provider's rows.
set -euo pipefail

BUILD=${1:?usage: bench/run.sh BUILD_DIR}
BUILD=$(cd "$BUILD" && pwd)
BENCH=$(cd "$(dirname "$0")" && pwd)
RESULTS="$BENCH/results"
ROUNDS=${BENCH_ROUNDS:-5}
REPEATS=${BENCH_REPEATS:-3}
REPEAT_MS=${BENCH_REPEAT_MS:-100}
WARMUP_MS=${BENCH_WARMUP_MS:-300}
CPUS=${BENCH_CPUS:-}
PAIRS=${BENCH_PAIRS:-11}
THREAD_ROUNDS=${BENCH_THREAD_ROUNDS:-3}
THREAD_REPEATS=${BENCH_THREAD_REPEATS:-3}

die() { echo "bench: $*" >&2; exit 1; }

# The bench targets are not part of the default build.
cmake --build "$BUILD" --target bench-all -j"$(nproc)" >/dev/null ||
  cmake --build "$BUILD" --target bench-all  # once more, with its output, to show what failed

JAVA_HOME=${JAVA_HOME:-$(dirname "$(dirname "$(readlink -f "$(command -v javac)")")")}
JAVA="$JAVA_HOME/bin/java"
[ -x "$JAVA" ] || die "no java in $JAVA_HOME"
BRIDGE="$BUILD/libpkcs11.so"
ADAPTER="$BUILD/tools/adapter/libpkcs11adapter.so"
HOST_JAR="$BUILD/ostrel-pkcs11.jar"
BENCH_JAR="$BUILD/bench/ostrel-bench.jar"
for f in "$BRIDGE" "$ADAPTER" "$HOST_JAR" "$BENCH_JAR" "$BUILD/bench/bench_c"; do
  [ -f "$f" ] || die "$f is missing after the build"
done
# All three run on the same few CPUs, so that none gets a quieter or faster core than
# another and the scheduler does not move a harness between cores mid-repeat.
PIN=()
if [ "$CPUS" != all ] && command -v taskset >/dev/null; then
  if [ -z "$CPUS" ]; then
    ALLOWED=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' |
      awk -F- '{ if (NF == 2) for (i = $1; i <= $2; i++) print i; else print $1 }')
    CPUS=$(echo "$ALLOWED" | tail -n 4 | paste -sd, -)
  fi
  PIN=(taskset -c "$CPUS")
fi

command -v softhsm2-util >/dev/null || die "softhsm2-util not found (apt-get install softhsm2)"
command -v gnuplot >/dev/null || die "gnuplot not found (apt-get install gnuplot-nox)"
. "$BENCH/../tools/softhsm-store.sh"
SOFTHSM=$(softhsm_module)
[ -n "$SOFTHSM" ] || die "libsofthsm2.so not found (apt-get install libsofthsm2)"

# The throwaway token, with PINs made for this run only; they reach the harnesses
# through the environment and are never printed.
WORK=$(mktemp -d "${TMPDIR:-/tmp}/bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/raw"
softhsm_store "$WORK"
BENCH_PIN=$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')
softhsm_token bench "$BENCH_PIN" 2>"$WORK/init.err" ||
  { cat "$WORK/init.err" >&2; die "softhsm2-util could not initialise the token"; }
export BENCH_PIN BENCH_TOKEN_LABEL=bench
export BENCH_FLOOR_LIBRARY="$BUILD/bench/libbenchfloor.so"
export BENCH_ANATOMY_LIBRARY="$BUILD/bench/libbenchanatomy.so"

# The same JVM options for both Java harnesses.
JVM_OPTS=(-Xms512m -Xmx512m -XX:+UseParallelGC "-Dbench.repeats=$REPEATS" "-Dbench.repeatMillis=$REPEAT_MS"
  "-Dbench.warmupMillis=$WARMUP_MS")
CP="$HOST_JAR:$BENCH_JAR"

echo "bench: SoftHSM2 $SOFTHSM, throwaway token \"bench\" in $WORK (removed afterwards)"
echo "bench: ${PIN:+pinned to CPUs $CPUS, }$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); $ROUNDS rounds, each $REPEATS repeats of ~${REPEAT_MS} ms per operation"

# The three take turns, round after round, so that a change of load on the machine
# falls on all of them alike.
for round in $(seq 1 "$ROUNDS"); do
  echo "== round $round of $ROUNDS: C (direct calls into SoftHSM2)"
  # Google Benchmark's repeats: the same count, each at least as long as a Java repeat.
  BENCH_MODULE="$SOFTHSM" "${PIN[@]}" "$BUILD/bench/bench_c" --benchmark_repetitions="$REPEATS" \
    --benchmark_min_time="$(awk "BEGIN { print $REPEAT_MS / 1000 }")" --benchmark_report_aggregates_only=true \
    --benchmark_out="$WORK/raw/c-$round.csv" --benchmark_out_format=csv >"$WORK/raw/c-$round.log"
  grep '_median' "$WORK/raw/c-$round.log"

  echo "== round $round of $ROUNDS: bridge (Java, host layer, through the 2.01 adapter)"
  PKCS11_ADAPTER_MODULE="$SOFTHSM" BENCH_MODULE="$ADAPTER" "${PIN[@]}" "$JAVA" "${JVM_OPTS[@]}" \
    "-Dcom.ostrel.pkcs11.library=$BRIDGE" "-Dbench.out=$WORK/raw/bridge-$round.csv" \
    -cp "$CP" com.ostrel.pkcs11.bench.BridgeBench

  echo "== round $round of $ROUNDS: JDK wrapper (sun.security.pkcs11.wrapper)"
  BENCH_MODULE="$SOFTHSM" "${PIN[@]}" "$JAVA" "${JVM_OPTS[@]}" --add-modules jdk.crypto.cryptoki \
    --add-exports jdk.crypto.cryptoki/sun.security.pkcs11.wrapper=ALL-UNNAMED \
    "-Dbench.out=$WORK/raw/jdk-$round.csv" -cp "$CP" com.ostrel.pkcs11.bench.JdkWrapperBench
done

# The bridge and the JDK wrapper in one process, their repeats taken in turn: the
# steadiest comparison of the two.
echo "== paired: bridge and JDK wrapper in one process, repeats in turn"
PKCS11_ADAPTER_MODULE="$SOFTHSM" BENCH_MODULE="$ADAPTER" BENCH_JDK_MODULE="$SOFTHSM" "${PIN[@]}" "$JAVA" \
  "${JVM_OPTS[@]}" "-Dbench.repeats=$PAIRS" --add-modules jdk.crypto.cryptoki \
  --add-exports jdk.crypto.cryptoki/sun.security.pkcs11.wrapper=ALL-UNNAMED \
  "-Dcom.ostrel.pkcs11.library=$BRIDGE" "-Dbench.out=$WORK/raw/paired.csv" -cp "$CP" com.ostrel.pkcs11.bench.PairedBench

echo "== anatomy of the bridge's overhead"
PKCS11_ADAPTER_MODULE="$SOFTHSM" BENCH_MODULE="$ADAPTER" "${PIN[@]}" "$JAVA" "${JVM_OPTS[@]}" \
  "-Dcom.ostrel.pkcs11.library=$BRIDGE" "-Dbench.out=$WORK/raw/anatomy.csv" \
  -cp "$CP" com.ostrel.pkcs11.bench.Anatomy

# Large windows on several threads at once: AES-GCM of 1 MiB on 1, 4 and 16 threads, each in
# a session of its own, in C, through the bridge and through the JDK's wrapper, in turn.
echo "== AES-GCM of 1 MiB at 1, 4 and 16 threads: C, bridge, JDK wrapper ($THREAD_ROUNDS rounds)"
for round in $(seq 1 "$THREAD_ROUNDS"); do
  BENCH_C_THREADS=1 BENCH_MODULE="$SOFTHSM" "${PIN[@]}" "$BUILD/bench/bench_c" --benchmark_repetitions="$THREAD_REPEATS" \
    --benchmark_min_time=1 --benchmark_out="$WORK/raw/threads-c-$round.csv" --benchmark_out_format=csv \
    >"$WORK/raw/threads-c-$round.log"
  PKCS11_ADAPTER_MODULE="$SOFTHSM" BENCH_MODULE="$ADAPTER" "${PIN[@]}" "$JAVA" "${JVM_OPTS[@]}" \
    "-Dbench.repeats=$THREAD_REPEATS" -Dbench.repeatMillis=1000 -Dbench.warmupMillis=1000 \
    "-Dcom.ostrel.pkcs11.library=$BRIDGE" "-Dbench.out=$WORK/raw/threads-bridge-$round.csv" \
    -cp "$CP" com.ostrel.pkcs11.bench.ThreadedBulk bridge
  BENCH_MODULE="$SOFTHSM" "${PIN[@]}" "$JAVA" "${JVM_OPTS[@]}" --add-modules jdk.crypto.cryptoki \
    --add-exports jdk.crypto.cryptoki/sun.security.pkcs11.wrapper=ALL-UNNAMED \
    "-Dbench.repeats=$THREAD_REPEATS" -Dbench.repeatMillis=1000 -Dbench.warmupMillis=1000 \
    "-Dbench.out=$WORK/raw/threads-jdk-$round.csv" -cp "$CP" com.ostrel.pkcs11.bench.ThreadedBulk jdk
done
"$JAVA" -cp "$CP" com.ostrel.pkcs11.bench.ThreadedBulk report "$WORK/raw" "$WORK/raw/threads.md"

echo "== the security provider against SunPKCS11 (one process, 1, 4, 8 and 16 threads)"
PKCS11_ADAPTER_MODULE="$SOFTHSM" BENCH_PROVIDER_LIBRARY="$ADAPTER" BENCH_JDK_LIBRARY="$SOFTHSM" "${PIN[@]}" "$JAVA" \
  "${JVM_OPTS[@]}" "-Dbench.repeats=${BENCH_PROVIDER_REPEATS:-5}" "-Dbench.repeatMillis=${BENCH_PROVIDER_MS:-1000}" \
  "-Dbench.warmupMillis=${BENCH_PROVIDER_WARMUP_MS:-1000}" "-Dcom.ostrel.pkcs11.library=$BRIDGE" \
  "-Dbench.out=$WORK/raw/provider.md" -cp "$HOST_JAR:$BUILD/provider/ostrel-pkcs11-provider.jar:$BUILD/bench/ostrel-bench-provider.jar" \
  com.ostrel.pkcs11.bench.provider.ProviderBench

echo "== Cryptoki calls per operation, ours and SunPKCS11 (through pkcs11-spy)"
"$BENCH/calls.sh" "$BUILD"

echo "== report"
mkdir -p "$RESULTS"
CPU=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//' || true)
CONTEXT="Run of $(date -u '+%Y-%m-%d %H:%M UTC'): SoftHSM2 $(dpkg-query -W -f='${Version}' libsofthsm2),"
CONTEXT+=" $("$JAVA" -version 2>&1 | head -n1), Linux $(uname -r), $(nproc) cores${CPU:+ ($CPU)},"
CONTEXT+="${PIN:+ pinned to CPUs $CPUS,} load average $(cut -d' ' -f1-3 /proc/loadavg) at the end."
"$JAVA" -cp "$CP" com.ostrel.pkcs11.bench.Report "$WORK/raw" "$RESULTS" "$CONTEXT"
gnuplot -e "datafile='$WORK/raw/ratios.dat'; outfile='$RESULTS/ratios.png'" "$BENCH/ratios.gp"
cp "$WORK/raw/provider.md" "$RESULTS/provider.md"
cp "$WORK/raw/threads.md" "$RESULTS/threads.md"
cat "$RESULTS/results.md"
cat "$RESULTS/threads.md"
cat "$RESULTS/provider.md"
echo
echo "bench: wrote $RESULTS/results.md, $RESULTS/results.csv and $RESULTS/ratios.png"

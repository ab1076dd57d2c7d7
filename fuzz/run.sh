#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while on a copy
# of its seed corpus. Fails (exit status 1) on any finding and names the saved
# input that shows it.
#
#   fuzz/run.sh [-p|--parallel] [seconds] [target...]
#
#   seconds   run time per target (default 60)
#   target    keymap, token, include (default: all three, one after another)
#   -p        run the targets at the same time instead (one core each)
#
# The build goes to build-fuzz/, and everything a run makes (the grown corpus,
# findings, logs) to build-fuzz/work/<target>/, or to $FUZZ_WORK/<target>/:
# nothing is written into the source tree. A finding replays with
#   build-fuzz/fuzz/<target>_fuzzer <file>
# and belongs, once fixed, in tests/fuzz_regressions/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

all_targets=(keymap token include)
seconds=60
parallel=0
targets=()
for arg in "$@"; do
    case "$arg" in
    -p | --parallel) parallel=1 ;;
    -s | --sequential) parallel=0 ;;
    -h | --help)
        sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"
        exit 0
        ;;
    *[!0-9]*)
        if [[ " ${all_targets[*]} " != *" $arg "* ]]; then
            echo "fuzz/run.sh: unknown target '$arg' (known: ${all_targets[*]})" >&2
            exit 2
        fi
        targets+=("$arg")
        ;;
    *) seconds="$arg" ;;
    esac
done
[ "${#targets[@]}" -gt 0 ] || targets=("${all_targets[@]}")

# clang and its fuzzer runtime; Debian ships the runtime in a package of its
# own that a bare "clang" install leaves out.
fuzzer_runtime_works() {
    command -v clang++ >/dev/null 2>&1 || return 1
    local probe
    probe="$(mktemp -d)"
    printf '%s\n' 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
        >"$probe/probe.cpp"
    clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1
    local status=$?
    rm -rf "$probe"
    return "$status"
}
if ! fuzzer_runtime_works; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "fuzz/run.sh: needs clang++ with its libFuzzer runtime (apt-get install clang libclang-rt-dev)" >&2
        exit 2
    fi
    echo "== installing clang and the fuzzer runtime"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends clang libclang-rt-dev
    fuzzer_runtime_works || { echo "fuzz/run.sh: clang still cannot link a fuzzer" >&2; exit 2; }
fi

echo "== building the fuzz targets (build-fuzz)"
build=build-fuzz
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$build/CMakeCache.txt"; then
    rm -rf "$build" # configured with another compiler
fi
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMAPSMITH_FUZZ=ON -DMAPSMITH_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target $(printf '%s_fuzzer ' "${targets[@]}")

work="${FUZZ_WORK:-$build/work}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

# Runs one target; its whole output goes to its log.
run_target() {
    local t="$1" dir="$work/$1"
    mkdir -p "$dir/corpus" "$dir/findings"
    cp -R "fuzz/corpus/$t/." "$dir/corpus/"
    "$build/fuzz/${t}_fuzzer" "$dir/corpus" -dict=fuzz/keymap.dict \
        -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
        -artifact_prefix="$dir/findings/" >"$dir/log" 2>&1
}

# Reports one finished target; false when it found something.
report() {
    local t="$1" status="$2" dir="$work/$1"
    local execs
    execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -n 1)"
    if [ "$status" -eq 0 ]; then
        echo "$t: no finding in ${seconds}s (${execs:-?} runs; corpus $dir/corpus)"
        return 0
    fi
    echo "$t: FINDING (exit status $status):"
    grep -m 5 -E 'mapsmith fuzz check failed|==ERROR|runtime error|^SUMMARY' "$dir/log" | sed 's/^/    /' || true
    echo "$t: the end of $dir/log:"
    tail -n 30 "$dir/log" | sed 's/^/    /'
    local written
    written="$(sed -n 's/.*Test unit written to //p' "$dir/log")"
    if [ -n "$written" ]; then
        echo "$t: input saved as: $written"
        echo "$t: replay with: $build/fuzz/${t}_fuzzer $written"
    fi
    return 1
}

echo "== fuzzing ${targets[*]} for ${seconds}s each ($([ "$parallel" -eq 1 ] && echo parallel || echo sequential))"
failed=0
if [ "$parallel" -eq 1 ]; then
    declare -A pids
    for t in "${targets[@]}"; do
        run_target "$t" &
        pids[$t]=$!
    done
    for t in "${targets[@]}"; do
        status=0
        wait "${pids[$t]}" || status=$?
        report "$t" "$status" || failed=1
    done
else
    for t in "${targets[@]}"; do
        status=0
        run_target "$t" || status=$?
        report "$t" "$status" || failed=1
    done
fi
exit "$failed"

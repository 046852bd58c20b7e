#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/, and runs each for SECONDS over a
# working copy of its seed corpus and past findings (tests/fuzz/corpus and
# tests/fuzz/findings). Exits non-zero when any target crashed, leaked, took
# more than 5 s on one input or more than 2 GB of memory; the input that did
# it is left in build-fuzz/findings/<target>/, and the target's output in
# build-fuzz/fuzz-logs/<target>.log.
# Usage: scripts/fuzz.sh SECONDS [target...]
#   TOVEK_FUZZ_JOBS  how many targets run at once (default: half the cores)
set -euo pipefail
cd "$(dirname "$0")/.."

all_targets=(impulse_file render_input state_block standalone_settings)

if [ $# -lt 1 ] || ! [[ "$1" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: scripts/fuzz.sh SECONDS [target...]; the targets are: ${all_targets[*]}" >&2
    exit 2
fi
seconds=$1
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
for target in "${targets[@]}"; do
    if [[ " ${all_targets[*]} " != *" $target "* ]]; then
        echo "unknown target \"$target\"; the targets are: ${all_targets[*]}" >&2
        exit 2
    fi
done

# libFuzzer comes with clang's runtime libraries.
fuzzer_links() {
    echo 'extern "C" int LLVMFuzzerTestOneInput (const char*, unsigned long) { return 0; }' \
        | clang++ -fsanitize=fuzzer,address,undefined -x c++ - -o /dev/null 2>/dev/null
}
if ! command -v clang++ >/dev/null || ! fuzzer_links; then
    echo "Installing clang and its libFuzzer"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends clang libclang-rt-dev
fi

cmake -S . -B build-fuzz -G Ninja -DTOVEK_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
build_targets=()
for target in "${targets[@]}"; do build_targets+=("fuzz_$target"); done
cmake --build build-fuzz --parallel "$(nproc)" --target "${build_targets[@]}"

jobs=${TOVEK_FUZZ_JOBS:-$(( $(nproc) / 2 ))}
[ "$jobs" -ge 1 ] || jobs=1

run_dir=build-fuzz/fuzz-run
logs=build-fuzz/fuzz-logs
mkdir -p "$logs"
for target in "${targets[@]}"; do
    # A run starts afresh: copy a reproducer elsewhere to keep it.
    rm -rf "${run_dir:?}/$target" build-fuzz/findings/"$target" "$logs/$target".*
done

# A JUCE singleton still held at exit is reachable, not a leak; a leak is
# memory that nothing points to any more, and it ends the run.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:handle_abort=1:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# The tokens of each target's input (tests/fuzz/dictionaries).
declare -A dictionaries=(
    [impulse_file]="audio" [render_input]="audio"
    [state_block]="state xml audio" [standalone_settings]="settings xml"
)

run_target() {
    local target=$1
    local corpus=$run_dir/$target/corpus findings=build-fuzz/findings/$target
    mkdir -p "$corpus" "$findings" "$run_dir/$target/tmp"
    for dictionary in ${dictionaries[$target]}; do
        cat tests/fuzz/dictionaries/"$dictionary".dict
    done > "$run_dir/$target/tokens.dict"
    cp tests/fuzz/corpus/"$target"/* "$corpus"/
    if [ -d tests/fuzz/findings/"$target" ]; then
        cp tests/fuzz/findings/"$target"/* "$corpus"/ 2>/dev/null || true
    fi
    # The target's own files go into a folder of the run's.
    TMPDIR=$PWD/$run_dir/$target/tmp build-fuzz/tests/fuzz/fuzz_"$target" \
        -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -malloc_limit_mb=2048 \
        -dict="$run_dir/$target/tokens.dict" -print_final_stats=1 -artifact_prefix="$findings"/ "$corpus" \
        > "$logs/$target".log 2>&1 && status=0 || status=$?
    echo "$status" > "$logs/$target".status
}

failed=()
started=$(date +%s)
for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n || true
    done
    echo "fuzzing $target for $seconds s"
    run_target "$target" &
done
wait
for target in "${targets[@]}"; do
    if [ "$(cat "$logs/$target".status 2>/dev/null)" = 0 ]; then
        runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$logs/$target".log | grep -o '[0-9]*$' || echo "?")
        echo "$target: no finding, $runs inputs"
    else
        failed+=("$target")
        echo "$target: FINDING (log $logs/$target.log); reproducer:"
        ls -1 build-fuzz/findings/"$target"/ | sed "s|^|    build-fuzz/findings/$target/|"
    fi
done
echo "fuzzed for $(( $(date +%s) - started )) s"

if [ ${#failed[@]} -gt 0 ]; then
    echo "findings in: ${failed[*]}; a reproducer runs again with build-fuzz/tests/fuzz/fuzz_<target> <file>"
    exit 1
fi

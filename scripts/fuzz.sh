#!/usr/bin/env bash
# Builds the libFuzzer programs of fuzz/ with clang, AddressSanitizer and UBSan
# into build-fuzz/ (or $FUZZ_BUILD_DIR) and runs them, starting from the seeds
# in fuzz/corpus/<target>/ and the kept crash inputs in fuzz/regressions/<target>/.
#
#   scripts/fuzz.sh --short                 every target for 20 s with a fixed seed (CI)
#   scripts/fuzz.sh --time 1800 frame text  the named targets for 1800 s each
#   scripts/fuzz.sh --runs 10000000 frame   the named targets until so many executions
#   scripts/fuzz.sh --build                 only build
#
# New corpus entries go to build-fuzz/work/<target>/, crash inputs to
# build-fuzz/crashes/<target>-crash-*; the exit code is 1 when a target failed.
# FUZZ_FLAGS adds libFuzzer flags, e.g. "-fork=1 -ignore_crashes=1" for long runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
all_targets=(frame session interpreter connectionstring datafile text)

seconds=20
seed=()
runs=-1
build_only=0
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
    # A fixed seed: the same clone finds the same things on every CI run.
    --short) seconds=20; seed=(-seed=1) ;;
    --time) seconds="$2"; shift ;;
    --runs) runs="$2"; seconds=86400; shift ;;
    --build) build_only=1 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1") ;;
    esac
    shift
done
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")

# What only fuzzing needs, on top of scripts/install-deps.sh.
"$root/scripts/install-deps.sh" clang-14 libclang-rt-14-dev

CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDORVANEL_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target fuzzers -j"$(nproc)"
[ "$build_only" -eq 1 ] && exit 0

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_LOGGING_RULES="*.warning=false"

failed=()
for t in "${targets[@]}"; do
    mkdir -p "$build/work/$t" "$build/crashes" "$root/fuzz/regressions/$t"
    if [ "$runs" -ge 0 ]; then echo "== fuzz_$t: $runs runs"; else echo "== fuzz_$t: ${seconds} s"; fi
    if ! "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -runs="$runs" -timeout=10 -rss_limit_mb=2560 \
        -max_len=8192 -print_final_stats=1 -artifact_prefix="$build/crashes/$t-" "${seed[@]}" ${FUZZ_FLAGS:-} \
        "$build/work/$t" "$root/fuzz/corpus/$t" "$root/fuzz/regressions/$t" \
        >"$build/$t.log" 2>&1; then
        failed+=("$t")
        tail -n 60 "$build/$t.log"
    fi
    # The last status line: executions, coverage, corpus, crashes (fork mode).
    grep -E '^#[0-9]+' "$build/$t.log" | tail -n 1 || true
    grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$build/$t.log" || true
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing failed: ${failed[*]} (inputs in $build/crashes/)" >&2
    exit 1
fi

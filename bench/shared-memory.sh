#!/usr/bin/env bash
# bench/shared-memory.sh [BUILD_DIR]: shows that the ranks of an MPI job split the memory of one
# volume's reference between them. Solves the 512^3 random volume of shared-reference-bench in
# one process on every core and reads its peak address space (VmPeak) and peak resident memory
# (VmHWM); then solves it again on $RANKS ranks (4), each held by ulimit -v to that VmPeak over
# $SHARE (3), with the cores over the ranks as threads, and checks that they get the same
# coefficient, bit for bit.
#
# An address space cap counts what is reserved, not what is used: glibc gives each thread that
# allocates an arena of its own (64 MiB reserved each, up to 8 a core), so both runs set
# MALLOC_ARENA_MAX ($MALLOC_ARENA_MAX, 2 unless set; empty for glibc's own); each thread's stack
# reserves ulimit -s (8 MiB), which $STACK_KB sets for both runs when given. Open MPI adds its
# libraries and shared-memory segments (a few MB a peer).
set -euo pipefail
build=${1:-build/release}
bench="$build/bench/shared-reference-bench"
[ -x "$bench" ] || { echo "no $bench: build it first (release preset, with MPI)" >&2; exit 1; }
ranks=${RANKS:-4}
share=${SHARE:-3}
arenas=${MALLOC_ARENA_MAX-2}
cores=$(nproc)
threads=$((cores / ranks > 0 ? cores / ranks : 1))

export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
forward=()
if [ -n "$arenas" ]; then
    export MALLOC_ARENA_MAX=$arenas
    forward=(-x MALLOC_ARENA_MAX)
else
    unset MALLOC_ARENA_MAX
fi
if [ -n "${STACK_KB:-}" ]; then
    ulimit -s "$STACK_KB"
fi

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

# field FILE KEY: one figure of the JSON report's benchmark, nothing when there is none.
field() {
    python3 -c 'import json, sys
try:
    run = json.load(open(sys.argv[1]))["benchmarks"][0]
except (ValueError, LookupError):
    sys.exit()
print(run.get(sys.argv[2], run.get("error_message", "")))' "$1" "$2"
}

echo "one process, $cores threads (load $(cut -d' ' -f1 /proc/loadavg)) ..." >&2
"$bench" --jobs="$cores" --benchmark_filter='side:512/' --benchmark_format=json \
    >"$results/alone.json"
vm_peak=$(field "$results/alone.json" vm_peak_MB)
cap_kb=$(python3 -c "print(int($vm_peak * 1e6 / 1024 / $share))")

load=$(cut -d' ' -f1 /proc/loadavg)
echo "$ranks ranks of $threads threads, each under ulimit -v $cap_kb (load $load) ..." >&2
status=0
mpirun -np "$ranks" --oversubscribe --bind-to none "${forward[@]}" \
    bash -c 'ulimit -v "$0" && exec "$@"' "$cap_kb" \
    "$bench" --jobs="$threads" --benchmark_filter='side:512/' --benchmark_format=json \
    >"$results/ranks.json" || status=$?

printf '512^3, porosity 50, 6 moves, walls; MALLOC_ARENA_MAX=%s, thread stacks %s kB\n' \
    "${arenas:-(glibc)}" "$(ulimit -s)"
printf 'one process, %d threads: VmPeak %.0f MB, peak resident %.0f MB, %.1f s, %s\n' \
    "$cores" "$vm_peak" "$(field "$results/alone.json" peak_MB)" \
    "$(field "$results/alone.json" solve_s)" "$(field "$results/alone.json" label)"
printf 'cap a rank: ulimit -v %d kB (%.0f MB, VmPeak / %d)\n' "$cap_kb" "$(python3 -c \
    "print($cap_kb * 1024 / 1e6)")" "$share"
if [ "$status" -ne 0 ] || [ -n "$(field "$results/ranks.json" error_message)" ]; then
    echo "$ranks ranks: failed (mpirun status $status)"
    exit 1
fi
same=no
if [ "$(field "$results/ranks.json" label)" = "$(field "$results/alone.json" label)" ]; then
    same=yes
fi
printf '%d ranks, %d threads each: largest VmPeak %.0f MB, peak resident %.0f MB a rank at most, %.0f MB summed, %.1f s, %s, the same: %s (load %s)\n' \
    "$ranks" "$threads" "$(field "$results/ranks.json" vm_peak_MB)" \
    "$(field "$results/ranks.json" peak_MB)" "$(field "$results/ranks.json" sum_MB)" \
    "$(field "$results/ranks.json" solve_s)" "$(field "$results/ranks.json" label)" "$same" "$load"

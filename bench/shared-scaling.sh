#!/usr/bin/env bash
# bench/shared-scaling.sh [BUILD_DIR]: the reference of one random volume shared between P ranks
# of an MPI job on this machine (shared-reference-bench under mpirun, threads free to run on any
# core), for P in $RANKS (1 2 4 8), first with the cores over P threads a rank (at least 1) on
# the sides in $SIDES (256 512), then with one thread a rank on the sides in $ONE_THREAD_SIDES
# (256: one thread takes minutes at 512^3; empty for none). Prints a table a side and pass:
# ranks, threads a rank, the solve's seconds and its speed-up against the first row (one rank),
# the steps, the largest rank's and the ranks' summed peak resident memory, whether the
# coefficient is the first row's bit for bit, and the load average (1 minute) as the run
# started, since others may share the machine.
set -euo pipefail
build=${1:-build/release}
bench="$build/bench/shared-reference-bench"
[ -x "$bench" ] || { echo "no $bench: build it first (release preset, with MPI)" >&2; exit 1; }
ranks_list=${RANKS:-1 2 4 8}
sides=${SIDES:-256 512}
one_thread_sides=${ONE_THREAD_SIDES-256}
cores=$(nproc)

# mpirun refuses root unless told; the machines this runs on are often containers run as root.
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

# run PASS RANKS THREADS SIDES: one mpirun; its JSON report and the load in $results.
run() {
    local pass=$1 p=$2 threads=$3 filter
    filter="side:($(echo "$4" | tr ' ' '|'))/"
    local out="$results/$pass-$p.json"
    cut -d' ' -f1 /proc/loadavg >"$out.load"
    echo "$pass: $p ranks, $threads threads a rank ..." >&2
    mpirun -np "$p" --oversubscribe --bind-to none "$bench" --jobs="$threads" \
        --benchmark_filter="$filter" --benchmark_format=json >"$out"
}

for p in $ranks_list; do
    run threads "$p" $((cores / p > 0 ? cores / p : 1)) "$sides"
done
if [ -n "$one_thread_sides" ]; then
    for p in $ranks_list; do
        run one-thread "$p" 1 "$one_thread_sides"
    done
fi

python3 - "$results" $ranks_list <<'EOF'
import json
import re
import sys

folder, ranks = sys.argv[1], sys.argv[2:]
for kind in ("threads", "one-thread"):
    by_side = {}
    for p in ranks:
        try:
            with open(f"{folder}/{kind}-{p}.json") as report:
                runs = json.load(report)["benchmarks"]
            with open(f"{folder}/{kind}-{p}.json.load") as load:
                loadavg = load.read().strip()
        except FileNotFoundError:
            continue
        for run in runs:
            side = re.search(r"side:(\d+)", run["name"]).group(1)
            by_side.setdefault(side, []).append((p, run, loadavg))
    for side, rows in by_side.items():
        print(f"\n{side}^3, porosity 50, 6 moves, walls ({kind} pass)")
        print(f"{'P':>3} {'threads':>7} {'solve s':>9} {'speed-up':>8} {'steps':>5} "
              f"{'peak MB/rank':>12} {'sum MB':>8} {'same D':>7} {'load':>5}")
        first = rows[0][1]
        for p, run, loadavg in rows:
            if run.get("error_occurred"):
                print(f"{p:>3} {run.get('error_message', 'failed')}")
                continue
            same = "yes" if run["coefficient"] == first["coefficient"] else "no"
            print(f"{p:>3} {run['jobs']:>7.0f} {run['solve_s']:>9.2f} "
                  f"{first['solve_s'] / run['solve_s']:>8.2f} {run['steps']:>5.0f} "
                  f"{run['peak_MB']:>12.0f} {run['sum_MB']:>8.0f} {same:>7} {loadavg:>5}")
        print(f"coefficient: {first['label'].split()[-1]}")
EOF

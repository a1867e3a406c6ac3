#!/usr/bin/env bash
# Runs the cluster recipes of docs/research.md as they are written there, under GNU Parallel and
# on a one-node Slurm cluster started here for the purpose, and checks that each merge gives the
# same bytes (CSV, SVG, JSON lines) as the whole sweep run in one process. The recipes are read
# from between their "recipe" markers, so the documented text is the tested text; only the
# number of replicas and the ticks are made smaller, through the recipes' own `opts`.
# When quellane-batch is built with MPI, so too the recipes of one volume over MPI (under mpirun
# and as a Slurm job of 4 tasks) on a smaller volume, through their own `volume`: the JSON line,
# the CSV and the field's arrays must be those of the same volume run in one process.
#
#   tests/cluster/run.sh BUILD_DIR
#
# Slurm's daemons run as root here (as in CI), each with its own configuration, spool, state,
# logs, ports and MUNGE socket in a temporary folder; everything started is stopped on exit.
set -euo pipefail

replicas=2
ticks=3000

fail() {
    echo "cluster recipes: $*" >&2
    exit 1
}

[ $# -eq 1 ] || fail "usage: tests/cluster/run.sh BUILD_DIR"
bindir=$(cd "$1" && pwd)
[ -x "$bindir/quellane-batch" ] || fail "no quellane-batch in $bindir"
doc="$(cd "$(dirname "$0")/../.." && pwd)/docs/research.md"
for tool in parallel munged munge slurmctld slurmd sbatch sinfo squeue scancel scontrol; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done
if [ "$(id -u)" -ne 0 ]; then
    echo "cluster recipes: skipped, Slurm's daemons must run as root to start jobs" >&2
    exit 0
fi

# Nothing of a Slurm or MPI job this may itself run in reaches the test's cluster or its runs.
while read -r name; do
    unset "$name"
done < <(compgen -e | grep -E '^(SLURM|SBATCH|SALLOC|SRUN|OMPI|PMIX|PMI)_' || true)

work=$(mktemp -d -t quellane-cluster.XXXXXX)
# MUNGE wants every folder above its socket to be searchable by all.
chmod 755 "$work"
munged_pid=
slurmctld_pid=
slurmd_pid=

alive() {
    [ -n "$1" ] && kill -0 "$1" 2>/dev/null
}

# Cancels what is left in the queue while the controller still answers, shuts Slurm down, then
# ends whatever of what this script started is still running: the daemons, and any process
# left working in the temporary folder (a job's task outliving its slurmd).
stop_cluster() {
    if alive "$slurmctld_pid"; then
        local queue
        timeout 3 scancel --quiet --user root 2>/dev/null || true
        for _ in $(seq 20); do
            queue=$(timeout 1 squeue --noheader 2>/dev/null) || break
            [ -z "$queue" ] && break
            sleep 0.25
        done
        timeout 3 scontrol shutdown >/dev/null 2>&1 || true
    fi
    local pid
    for pid in $slurmd_pid $slurmctld_pid $munged_pid $(processes_in "$work"); do
        kill "$pid" 2>/dev/null || true
    done
    for pid in $slurmd_pid $slurmctld_pid $munged_pid $(processes_in "$work"); do
        for _ in $(seq 30); do
            alive "$pid" || break
            sleep 0.1
        done
        if alive "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
    done
}

# The processes whose working folder is inside $1.
processes_in() {
    local dir
    for dir in /proc/[0-9]*; do
        case $(readlink "$dir/cwd" 2>/dev/null) in
        "$1"/*) echo "${dir#/proc/}" ;;
        esac
    done
}

cleanup() {
    local status=$?
    trap - EXIT INT TERM
    stop_cluster
    if [ $status -ne 0 ]; then
        local log
        for log in "$work"/cluster/*.log "$work"/slurm/point-*.err "$work"/slurm-volume/volume.err \
            "$work"/munge/munged.log; do
            [ -s "$log" ] || continue
            echo "--- ${log#"$work"/} (last lines)" >&2
            tail -n 10 "$log" >&2
        done
    fi
    rm -rf "$work"
    exit $status
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The text of one recipe: the indented lines between "<!-- recipe: NAME -->" and the next
# "<!-- /recipe -->", without their indentation.
recipe() {
    local text
    text=$(awk -v name="$1" '
        $0 == "<!-- recipe: " name " -->" { inside = 1; next }
        inside && $0 == "<!-- /recipe -->" { exit }
        inside && /^    / { print substr($0, 5) }
    ' "$doc")
    [ -n "$text" ] || fail "no recipe \"$1\" in $doc"
    printf '%s\n' "$text"
}

same_bytes() {
    local name
    for name in porosity.csv porosity.svg porosity.jsonl; do
        cmp "$work/whole/$name" "$work/$1/$name" ||
            fail "$1: $name differs from the whole sweep's"
    done
    echo "cluster recipes: $1 merge identical to the whole sweep"
}

export PATH="$bindir:$PATH"
options=$(recipe options)
eval "$options"
small=$(sed -E "s/--replicas [0-9]+/--replicas $replicas/" <<<"$opts")
[ "$small" != "$opts" ] || fail "the options recipe sets no --replicas"
export opts="$small --ticks $ticks"

mkdir "$work/whole"
# shellcheck disable=SC2086 # the options are words, as in the recipes
(cd "$work/whole" && quellane-batch $opts --out porosity.csv --plot porosity.svg >porosity.jsonl)

mkdir "$work/parallel"
recipe parallel >"$work/parallel.sh"
(cd "$work/parallel" && bash -euo pipefail "$work/parallel.sh") || fail "the GNU Parallel recipe failed"
same_bytes parallel

# A free TCP port from $1 on: nothing answers on it.
free_port() {
    local port=$1
    while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do
        port=$((port + 1))
    done
    echo "$port"
}

start_munge() {
    mkdir -m 755 "$work/munge"
    (umask 077 && head -c 1024 /dev/urandom >"$work/munge/munge.key")
    munged --foreground --key-file="$work/munge/munge.key" --socket="$work/munge/socket" \
        --pid-file="$work/munge/munged.pid" --seed-file="$work/munge/seed" \
        >"$work/munge/munged.log" 2>&1 &
    munged_pid=$!
    for _ in $(seq 100); do
        munge --socket="$work/munge/socket" --no-input 2>/dev/null |
            unmunge --socket="$work/munge/socket" >/dev/null 2>&1 && return
        alive "$munged_pid" || fail "munged ended at start"
        sleep 0.1
    done
    fail "munged did not answer within 10 s"
}

write_slurm_conf() {
    local ctld_port slurmd_port
    ctld_port=$(free_port 16817)
    slurmd_port=$(free_port $((ctld_port + 1)))
    # One node of 256 CPUs whatever the machine has (config_overrides), so that every task of
    # the array starts at once however many CPUs it asks for; no cgroups, accounting or binding.
    cat >"$work/cluster/slurm.conf" <<EOF
ClusterName=quellane
SlurmctldHost=$(hostname -s)(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/socket
StateSaveLocation=$work/cluster/state
SlurmdSpoolDir=$work/cluster/spool
SlurmctldPidFile=$work/cluster/slurmctld.pid
SlurmdPidFile=$work/cluster/slurmd.pid
MailProg=/bin/true
KillWait=5
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SwitchType=switch/none
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
SlurmdParameters=config_overrides
ReturnToService=2
NodeName=quellane NodeAddr=127.0.0.1 CPUs=256 State=UNKNOWN
PartitionName=quellane Nodes=quellane Default=YES MaxTime=INFINITE State=UP
EOF
}

start_slurm() {
    mkdir -p "$work/cluster/state" "$work/cluster/spool"
    write_slurm_conf
    export SLURM_CONF="$work/cluster/slurm.conf"
    # In the foreground, without a log file, each daemon logs to its standard error.
    slurmctld -D >"$work/cluster/slurmctld.log" 2>&1 &
    slurmctld_pid=$!
    slurmd -D -N quellane >"$work/cluster/slurmd.log" 2>&1 &
    slurmd_pid=$!
    local state
    for _ in $(seq 300); do
        state=$(sinfo --noheader --nodes quellane --format %T 2>/dev/null || true)
        [ "$state" = idle ] && return
        alive "$slurmctld_pid" || fail "slurmctld ended at start"
        alive "$slurmd_pid" || fail "slurmd ended at start"
        sleep 0.1
    done
    fail "the Slurm node is not idle after 30 s (state \"${state:-none}\")"
}

start_munge
start_slurm
mkdir "$work/slurm"
recipe porosite.sh >"$work/slurm/porosite.sh"
recipe slurm >"$work/slurm.sh"
(cd "$work/slurm" && bash -euo pipefail "$work/slurm.sh" >/dev/null) || fail "the Slurm recipe failed"
same_bytes slurm

# Whether quellane-batch is built with MPI: such a build refuses a plain run under mpirun -np 2,
# once, naming the ranks; one without runs it in each process.
built_with_mpi() {
    if ! command -v mpirun >/dev/null; then
        echo "cluster recipes: one volume over MPI skipped, no mpirun (scripts/install-deps.sh" \
            "installs openmpi-bin)" >&2
        return 1
    fi
    mkdir "$work/probe"
    local said status=0
    said=$(cd "$work/probe" && mpirun -np 2 quellane-batch --rows 14 --columns 28 --ticks 10 \
        2>&1 >/dev/null) || status=$?
    case $(grep -c "avec 2 processus MPI" <<<"$said") in
    1) return 0 ;;
    0) [ $status -eq 0 ] || fail "mpirun -np 2 quellane-batch failed: $said" ;;
    *) fail "under mpirun -np 2 the refusal is said more than once: $said" ;;
    esac
    echo "cluster recipes: one volume over MPI skipped, quellane-batch is built without MPI" >&2
    return 1
}

# The outputs of a recipe of one volume in $1 against the run in one process: the JSON line and
# the CSV byte for byte, the .pvti's pieces (more than one) joined against the .vti, array by
# array, value for value.
same_volume() {
    local name
    for name in volume.jsonl volume.csv; do
        cmp "$work/volume-whole/$name" "$work/$1/$name" ||
            fail "$1: $name differs from the run in one process"
    done
    local pieces
    pieces=$(find "$work/$1" -name 'champ_*.vti' | wc -l)
    [ "$pieces" -ge 2 ] || fail "$1: the field is not in pieces, one a rank ($pieces found)"
    python3 "$field_arrays" "$work/volume-whole/champ.vti" >"$work/volume-whole.arrays"
    python3 "$field_arrays" "$work/$1/champ.pvti" >"$work/$1.arrays"
    if [ ! -s "$work/$1.arrays" ] || ! cmp -s "$work/volume-whole.arrays" "$work/$1.arrays"; then
        fail "$1: the field's arrays differ from the run in one process"
    fi
    echo "cluster recipes: $1, one volume in $pieces ranks, identical to the run in one process"
}

# Open MPI starts nothing as root without these, nor more ranks than cores without
# --oversubscribe, of which this is the environment's form.
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 OMPI_MCA_rmaps_base_oversubscribe=1
built_with_mpi || exit 0
command -v python3 >/dev/null || fail "python3 is missing"
field_arrays="$(cd "$(dirname "$0")/.." && pwd)/distributed/field_arrays.py"
srun --mpi=list 2>&1 | grep -qw pmix ||
    fail "Slurm has no PMIx plugin (srun --mpi=list): $(srun --mpi=list 2>&1)"

volume_recipe=$(recipe volume)
eval "$volume_recipe"
small=$volume
for side in "rows 14" "columns 28" "layers 16"; do
    grep -qE -- "--${side% *} [0-9]+" <<<"$small" || fail "the volume recipe sets no --${side% *}"
    small=$(sed -E "s/--${side% *} [0-9]+/--$side/" <<<"$small")
done
export volume=$small

mkdir "$work/volume-whole"
# shellcheck disable=SC2086 # the options are words, as in the recipes
(cd "$work/volume-whole" &&
    quellane-batch $volume --jobs 4 --json --out volume.csv --field champ.vti >volume.jsonl)
grep -q '"percolates":true' "$work/volume-whole/volume.jsonl" ||
    fail "the smaller volume does not percolate: its field would have no concentration"

mkdir "$work/mpirun"
recipe mpirun >"$work/mpirun.sh"
(cd "$work/mpirun" && bash -euo pipefail "$work/mpirun.sh") || fail "the mpirun recipe failed"
same_volume mpirun

mkdir "$work/slurm-volume"
recipe volume.sh >"$work/slurm-volume/volume.sh"
recipe slurm-volume >"$work/slurm-volume.sh"
(cd "$work/slurm-volume" && bash -euo pipefail "$work/slurm-volume.sh" >/dev/null) ||
    fail "the Slurm recipe of one volume failed"
same_volume slurm-volume

#!/usr/bin/env bash
# Runs the cluster recipes of docs/research.md as they are written there, under GNU Parallel and
# on a one-node Slurm cluster started here for the purpose, and checks that each merge gives the
# same bytes (CSV, SVG, JSON lines) as the whole sweep run in one process. The recipes are read
# from between their "recipe" markers, so the documented text is the tested text; only the
# number of replicas and the ticks are made smaller, through the recipes' own `opts`.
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

# Nothing of a Slurm job this may itself run in reaches the test's cluster.
while read -r name; do
    unset "$name"
done < <(compgen -e | grep -E '^(SLURM|SBATCH|SALLOC|SRUN)_' || true)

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
        for log in "$work"/cluster/*.log "$work"/slurm/point-*.err "$work"/munge/munged.log; do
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

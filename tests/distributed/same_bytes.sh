#!/usr/bin/env bash
# quellane-batch under mpirun -np RANKS against the one-process run: for each case, the JSON
# lines, the --out CSV and the values of every array of the --field file (the .pvti's pieces, in
# layer order, against the .vti) must be the same bytes; and a refusal under several ranks is
# said once, every rank exiting with its status.
# Usage: same_bytes.sh QUELLANE_BATCH MPIRUN RANKS
set -euo pipefail
batch=$1
mpirun=$2
ranks=$3
arrays="$(cd "$(dirname "$0")" && pwd)/field_arrays.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# Open MPI refuses root (a container's test run) without these, and more ranks than cores
# without --oversubscribe.
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
# Under AddressSanitizer, Open MPI's own components leave allocations at exit that the leak
# check would count; the program's own leaks are checked by every other test. The ranks of one
# machine talk through shared memory (vader), whose locks ThreadSanitizer finds in order, where
# the TCP transport's are not.
shared=(env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$mpirun" --oversubscribe
    --mca btl self,vader -np "$ranks")
failures=0

fail() {
    echo "ÉCHEC : $*" >&2
    failures=$((failures + 1))
}

# compare NAME OPTIONS...: one process, then RANKS ranks, on the same options, with the field
# unless NAME ends in "-nofield" (a tracer walk has none).
compare() {
    local name=$1
    shift
    local one=() many=()
    if [[ $name != *-nofield ]]; then
        one=(--field "$name-1.vti")
        many=(--field "$name-n.pvti")
    fi
    "$batch" "$@" --json --out "$name-1.csv" "${one[@]}" >"$name-1.json" ||
        { fail "$name : le processus seul a échoué"; return; }
    "${shared[@]}" "$batch" "$@" --json --out "$name-n.csv" "${many[@]}" \
        >"$name-n.json" || { fail "$name : les $ranks processus ont échoué"; return; }
    cmp -s "$name-1.json" "$name-n.json" || fail "$name : JSON différent"
    cmp -s "$name-1.csv" "$name-n.csv" || fail "$name : CSV différent"
    [ ${#one[@]} -gt 0 ] || return 0
    python3 "$arrays" "$name-1.vti" >"$name-1.arrays"
    python3 "$arrays" "$name-n.pvti" >"$name-n.arrays"
    [ -s "$name-1.arrays" ] && cmp -s "$name-1.arrays" "$name-n.arrays" ||
        fail "$name : champ différent"
    [ "$(ls "$name"-n_*.vti | wc -l)" -eq "$ranks" ] || fail "$name : pas un morceau par processus"
}

volume=(--rows 14 --columns 28 --layers 16 --seed 5)
compare six-walls "${volume[@]}" --porosity 65 --moves 6 --walk none --reference --replicas 2
compare six-periodic "${volume[@]}" --porosity 65 --moves 6 --walk none --reference --sides periodic
compare twentysix "${volume[@]}" --porosity 60 --moves 26 --walk none --reference --sides periodic
compare odd-layers --rows 12 --columns 20 --layers 15 --seed 3 --porosity 55 --moves 6 --walk none \
    --reference --sides periodic
compare sweep-nofield "${volume[@]}" --moves 26 --walk none --reference --sweep porosity=60:70:10 \
    --replicas 2
compare tracer-nofield "${volume[@]}" --porosity 65 --moves 6 --walk tracer --ticks 64 --walkers 320 \
    --reference

# A specimen of 12 rows, 20 columns and 16 layers, pore where the byte is 255, as a raw volume
# and as a TIFF stack (its pages the layers).
python3 -c "
import random
random.seed(7)
open('volume.raw', 'wb').write(bytes(255 if random.random() < 0.7 else 0 for _ in range(12 * 20 * 16)))"
"$batch" --specimen volume.raw --raw-size 12x20x16 --threshold 128 --ticks 0 --save-specimen volume.tif \
    >/dev/null 2>&1 || true
raw=(--seed 5 --specimen volume.raw --raw-size 12x20x16 --threshold 128 --walk none --reference)
compare raw-walls "${raw[@]}"
compare raw-periodic "${raw[@]}" --sides periodic
compare raw-all "${raw[@]}" --direction all
compare raw-all-periodic "${raw[@]}" --direction all --sides periodic --moves 26
compare raw-z "${raw[@]}" --direction z
compare raw-y-periodic "${raw[@]}" --direction y --sides periodic --moves 26
compare raw-tracer-nofield "${raw[@]}" --walk tracer --ticks 64 --walkers 160
# Three phases: the levels 0 (solid), 128 (gel) and 255 (pore).
python3 -c "
import random
random.seed(11)
open('phases.raw', 'wb').write(bytes(random.choice((0, 128, 255, 255)) for _ in range(12 * 20 * 16)))"
compare phases --seed 5 --specimen phases.raw --raw-size 12x20x16 --phases "0=solide:0,128=gel:0.01,255=pore:1" \
    --walk none --reference --direction all
if [ -f volume.tif ]; then
    compare tiff --seed 5 --specimen volume.tif --walk none --reference --replicas 2
else
    fail "la pile TIFF de l'éprouvette n'a pas pu être écrite"
fi

# A refusal: said once, by rank 0, and every rank exits with status 2 (mpirun passes it on).
status=0
"${shared[@]}" "$batch" --rows 14 --columns 28 --layers 16 --moves 6 --replicas 2 \
    >refused.out 2>refused.err || status=$?
[ "$status" -eq 2 ] || fail "refus : statut $status au lieu de 2"
[ "$(grep -c 'la marche de percée ne se partage pas' refused.err)" -eq 1 ] ||
    fail "refus : message absent ou répété : $(cat refused.err)"
[ ! -s refused.out ] || fail "refus : la sortie standard n'est pas vide"
# A field under several ranks is a .pvti, and a name that XML would misread stays the name.
status=0
"${shared[@]}" "$batch" "${volume[@]}" --moves 6 --walk none --field plain.vti >/dev/null 2>vti.err ||
    status=$?
[ "$status" -eq 2 ] && grep -q 'nommez le fichier en .pvti' vti.err ||
    fail "--field .vti sous plusieurs processus : statut $status, $(cat vti.err)"
"${shared[@]}" "$batch" "${volume[@]}" --moves 6 --walk none --field 'a&"b.pvti' >/dev/null ||
    fail "--field au nom à échapper : les processus ont échoué"
python3 -c "import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])" 'a&"b.pvti' ||
    fail "--field au nom à échapper : le .pvti n'est pas du XML"

# A refusal that one rank alone makes (its table of phases missing there): rank 0 says that
# rank's reason, once, and no rank waits for the others.
printf '0=solide:0\n128=gel:0.01\n255=pore:1\n' >phases.txt
status=0
phased=(--seed 5 --specimen phases.raw --raw-size 12x20x16 --walk none --reference)
timeout 120 "${shared[@]:0:${#shared[@]}-2}" -np $((ranks - 1)) "$batch" "${phased[@]}" --phases @phases.txt \
    : -np 1 "$batch" "${phased[@]}" --phases @absent.txt >alone.out 2>alone.err || status=$?
[ "$status" -eq 2 ] || fail "refus d'un seul processus : statut $status au lieu de 2"
[ "$(grep -c 'absent.txt' alone.err)" -eq 1 ] ||
    fail "refus d'un seul processus : message absent ou répété : $(cat alone.err)"

[ "$failures" -eq 0 ]

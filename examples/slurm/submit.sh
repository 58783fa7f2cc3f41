#!/bin/bash
# Indexes many decks on a Slurm cluster: an array job of qir-array.sh, CHUNK decks a task, and a gather
# job that starts when every task has ended, however it ended (--dependency=afterany), and joins the
# tasks' results into RUN/results.json and RUN/results.csv in the order the decks were given.
#
#   submit.sh [-c CHUNK] [-n CPUS] [-m MAX] [-q QIR] [-o "QIR OPTIONS"] [-l LIST] RUN [DECK...]
#
#   RUN   a new folder for the run (the deck list, each task's results, the gathered results)
#   -c    decks a task (default: as many as keep the array within 1000 tasks, at least 1)
#   -n    CPUs a task, qir -j within it (default 1)
#   -m    at most MAX tasks running at once (sbatch --array=...%MAX)
#   -q    the qir program (default: qir on PATH)
#   -o    qir options for every deck, e.g. "--classic" or "--budget 5" (not the outputs, which are set here)
#   -l    a file of deck paths, one a line, read after the DECKs given
#   -d    make RUN and print the sbatch commands, without submitting (to run the tasks by hand:
#         SLURM_ARRAY_TASK_ID=K qir-array.sh RUN for each K, then gather.py RUN)
#
# Other sbatch options come from sbatch's own variables (SBATCH_PARTITION, SBATCH_TIMELIMIT, SBATCH_ACCOUNT).
# Prints the two job ids; the gather's exit status is qir's for the whole run (0, 1 or 3).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
usage() { sed -n '6,18p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2; exit 2; }
chunk="" cpus=1 max="" qir=qir qir_opts="" lists=() dry=""
while getopts "c:n:m:q:o:l:dh" opt; do
  case $opt in
    c) chunk=$OPTARG ;; n) cpus=$OPTARG ;; m) max=$OPTARG ;; q) qir=$OPTARG ;;
    o) qir_opts=$OPTARG ;; l) lists+=("$OPTARG") ;; d) dry=1 ;; *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || usage
run=$1
shift
fail() { echo "submit.sh: $*" >&2; exit 2; }
for v in chunk:"$chunk" cpus:"$cpus" max:"$max"; do
  [[ -z ${v#*:} || ${v#*:} =~ ^[1-9][0-9]*$ ]] || fail "-${v:0:1} ${v#*:}: give a whole number of 1 or more."
done
qir_path=$(command -v "$qir") || fail "-q $qir: no such program; give the path of qir."
qir_path=$(realpath "$qir_path")
read -r -a opts <<< "$qir_opts"
for o in "${opts[@]}"; do
  case $o in
    --out|--out=*|--json|--json=*|--csv|--csv=*|--cif|--cif=*|--svg|--svg=*|--html|--html=*|-j*|--jobs*|--pause|--help|--version)
      fail "-o: $o is set by the array script or has no place in a batch run; leave it out." ;;
  esac
done
[ ! -e "$run/decks.txt" ] || fail "$run already holds a run; give a new folder, or remove it first."
mkdir -p "$run/tasks" || fail "$run: the folder cannot be made; give a folder you may write."
run=$(realpath "$run")
decks=("$@")
for l in ${lists[@]+"${lists[@]}"}; do
  [ -r "$l" ] || fail "-l $l: no such file; give a file of deck paths, one a line."
  mapfile -t more < "$l"
  decks+=(${more[@]+"${more[@]}"})
done
[ ${#decks[@]} -gt 0 ] || fail "no decks given; name them after RUN or give a list with -l."
for d in "${decks[@]}"; do
  # a deck is read by every task as its own line of decks.txt; standard input has no place in a batch
  [[ $d != *$'\n'* && $d != "-" && -n $d ]] || fail "deck '$d': give a file path on one line (not - or an empty name)."
done
n=${#decks[@]}
[ -n "$chunk" ] || chunk=$(( (n + 999) / 1000 ))
tasks=$(( (n + chunk - 1) / chunk ))
printf '%s\n' "${decks[@]}" > "$run/decks.txt.part"
{
  printf 'qir=%q\nchunk=%q\nopts=(' "$qir_path" "$chunk"
  for o in ${opts[@]+"${opts[@]}"}; do printf ' %q' "$o"; done
  printf ' )\n'
} > "$run/run.conf"
mv "$run/decks.txt.part" "$run/decks.txt"
array_cmd=(sbatch --parsable --chdir="$PWD" --array="0-$((tasks - 1))${max:+%$max}" --cpus-per-task="$cpus"
  --output="$run/tasks/slurm-%A_%a.out" "$here/qir-array.sh" "$run")
gather_cmd() {
  g=(sbatch --parsable --chdir="$PWD" --dependency="afterany:$1" --output="$run/gather.out" "$here/gather.py" --job "$1" "$run")
}
echo "submit.sh: $n decks in $tasks tasks of $chunk; the gather writes $run/results.json and $run/results.csv" >&2
if [ -n "$dry" ]; then
  printf '%q ' "${array_cmd[@]}"; echo
  gather_cmd ARRAY_JOB_ID; printf '%q ' "${g[@]}"; echo
  exit 0
fi
if ! array=$("${array_cmd[@]}"); then
  rm -f "$run/decks.txt" "$run/run.conf"
  fail "sbatch refused the array job (above); nothing was submitted."
fi
array=${array%%;*}
gather_cmd "$array"
gather=$("${g[@]}") || fail "sbatch refused the gather job (above); the array job $array runs; gather by hand: gather.py --job $array $run"
gather=${gather%%;*}
echo "$array $gather"

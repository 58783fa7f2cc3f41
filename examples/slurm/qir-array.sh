#!/bin/bash
# One task of a qir array job: decks K*CHUNK+1 .. K*CHUNK+CHUNK of RUN/decks.txt, K the array index.
# submit.sh writes RUN and submits this script; on its own:  sbatch --array=0-N qir-array.sh RUN
# The task's results go to RUN/tasks/K/ (qir.json, qir.csv, the decks' NAME_qir folders) and its
# exit status to RUN/tasks/K/status, last, so that the gather can tell a task that ended from one
# that was killed (no status) and say which.
#SBATCH --job-name=qir
#SBATCH --cpus-per-task=1
set -u
run=${1:?give the run folder that submit.sh made}
k=${SLURM_ARRAY_TASK_ID:?run this script as a Slurm array task (sbatch --array)}
# qir, chunk and opts (the qir options given to submit.sh), written by submit.sh with printf %q
source "$run/run.conf" || exit 2
task=$run/tasks/$k
mkdir -p "$task" || exit 2
rm -f "$task/status"
first=$((k * chunk + 1))
mapfile -t decks < <(sed -n "${first},$((first + chunk - 1))p" "$run/decks.txt")
if [ ${#decks[@]} -eq 0 ]; then
  echo "qir-array.sh: task $k has no decks in $run/decks.txt (lines $first on); submit no more tasks than chunks." >&2
  status=2
else
  # -j: the task's CPUs, so that a task of several CPUs runs as many decks side by side
  "$qir" -j "${SLURM_CPUS_PER_TASK:-1}" "${opts[@]}" --out "$task" --json "$task/qir.json" --csv "$task/qir.csv" \
    -- "${decks[@]}"
  status=$?
fi
echo "$status" > "$task/status.part" && mv -f "$task/status.part" "$task/status"
exit "$status"

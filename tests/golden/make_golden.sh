#!/usr/bin/env bash
# Writes the reference of the classic run for every public deck: what `echo | qir` leaves in a folder
# holding the deck as QIRINP.DAT (the report QIRUT.LST, the card listing QIRDOC.LST), its screen, its
# error output and its exit status, under tests/golden/GROUP/NAME/. tests/e2e/golden_e2e_test.cpp
# compares every run with it byte for byte.
#
#   tests/golden/make_golden.sh QIR --confirm        (make golden CONFIRM=yes)
#
# The decks: examples/*.dat (GROUP examples), tests/data/*.dat (data), tests/data/bench/*.dat (bench).
# A deck NAME.dat with NAME_keyboard.txt beside it gets that file as keyboard input, any other one
# empty line (the answer to the pause). Only a change of the report meant so is a reason to run this.
set -euo pipefail

usage() {
  echo "usage: $0 QIR --confirm   (or: make golden CONFIRM=yes)" >&2
  exit 2
}
[ $# -ge 1 ] || usage
root=$(cd "$(dirname "$0")/../.." && pwd)
golden=$root/tests/golden
case "$1" in /*) qir=$1 ;; *) qir=$PWD/$1 ;; esac
[ -x "$qir" ] || { echo "$0: $qir is not an executable; build it first (make build)." >&2; exit 2; }
if [ "${2:-}" != "--confirm" ]; then
  echo "$0 rewrites the reference reports that pin the classic run byte for byte. Run it only for a" >&2
  echo "change of the report that is meant, as make golden CONFIRM=yes, and review git diff tests/golden." >&2
  exit 2
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/qir-golden.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fresh=$scratch/golden
mkdir -p "$fresh"

n=0
for entry in "examples:$root/examples" "data:$root/tests/data" "bench:$root/tests/data/bench"; do
  group=${entry%%:*}
  dir=${entry#*:}
  for deck in "$dir"/*.dat; do
    [ -f "$deck" ] || continue
    name=$(basename "$deck" .dat)
    run=$scratch/run/$group/$name
    out=$fresh/$group/$name
    mkdir -p "$run" "$out"
    cp "$deck" "$run/QIRINP.DAT"
    keys=${deck%.dat}_keyboard.txt
    [ -f "$keys" ] || { keys=$scratch/enter; printf '\n' >"$keys"; }
    status=0
    (cd "$run" && timeout 300 "$qir" <"$keys" >"$out/SCREEN" 2>"$out/STDERR") || status=$?
    echo "$status" >"$out/STATUS"
    rm "$run/QIRINP.DAT"
    # every file the run wrote is part of the reference
    for f in "$run"/* "$run"/.[!.]*; do
      [ -e "$f" ] && cp "$f" "$out/"
    done
    n=$((n + 1))
  done
done

for group in examples data bench; do
  rm -rf "${golden:?}/$group"
  cp -r "$fresh/$group" "$golden/$group"
done
echo "$n decks written under tests/golden; git diff --stat tests/golden shows what changed."

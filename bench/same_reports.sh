#!/usr/bin/env bash
# Runs two qir binaries on the same decks and compares what they leave behind, byte for byte:
# the report QIRUT.LST, the card listing QIRDOC.LST, the screen and the exit status.
#
#   bench/same_reports.sh OLD_QIR NEW_QIR [DECK.dat | DIRECTORY ...]
#
# Without decks it takes every public deck: examples/*.dat, tests/data/*.dat and the bench decks
# tests/data/bench/*.dat. A deck NAME.dat with a NAME_keyboard.txt
# beside it gets that file as keyboard input; any other gets one empty line (the answer to the pause).
# Each run has its own scratch directory. Exit status 0 when every deck gives identical results,
# 1 when any differs (the first lines of each difference are shown), 2 on bad arguments.
set -u

usage() {
  echo "usage: $0 OLD_QIR NEW_QIR [DECK.dat | DIRECTORY ...]" >&2
  exit 2
}
[ $# -ge 2 ] || usage
root=$(cd "$(dirname "$0")/.." && pwd)
abs() { case "$1" in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
old=$(abs "$1")
new=$(abs "$2")
shift 2
for b in "$old" "$new"; do
  [ -x "$b" ] || { echo "$0: $b is not an executable" >&2; exit 2; }
done

decks=()
add_dir() {
  local f
  for f in "$1"/*.dat; do [ -f "$f" ] && decks+=("$(abs "$f")"); done
}
if [ $# -eq 0 ]; then
  add_dir "$root/examples"
  add_dir "$root/tests/data"
  add_dir "$root/tests/data/bench"
else
  for a in "$@"; do
    if [ -d "$a" ]; then add_dir "$a"; elif [ -f "$a" ]; then decks+=("$(abs "$a")"); else
      echo "$0: no deck or directory $a" >&2
      exit 2
    fi
  done
fi
[ ${#decks[@]} -gt 0 ] || { echo "$0: no decks found" >&2; exit 2; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/same_reports.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# One run in a fresh directory: the deck as QIRINP.DAT, the screen and status kept as files.
run_one() {  # binary deck dir
  local bin=$1 deck=$2 dir=$3 keys=${2%.dat}_keyboard.txt
  mkdir -p "$dir"
  cp "$deck" "$dir/QIRINP.DAT"
  if [ -f "$keys" ]; then
    (cd "$dir" && timeout 120 "$bin" <"$keys" >SCREEN 2>STDERR; echo $? >STATUS)
  else
    (cd "$dir" && echo | timeout 120 "$bin" >SCREEN 2>STDERR; echo $? >STATUS)
  fi
}

same=0
differ=0
n=0
for deck in "${decks[@]}"; do
  n=$((n + 1))
  a="$scratch/$n/old" b="$scratch/$n/new"
  run_one "$old" "$deck" "$a"
  run_one "$new" "$deck" "$b"
  bad=""
  for f in QIRUT.LST QIRDOC.LST SCREEN STDERR STATUS; do
    if [ -e "$a/$f" ] || [ -e "$b/$f" ]; then
      cmp -s "$a/$f" "$b/$f" || bad="$bad $f"
    fi
  done
  if [ -z "$bad" ]; then
    same=$((same + 1))
  else
    differ=$((differ + 1))
    echo "DIFFERS: $deck:$bad"
    for f in $bad; do
      diff "$a/$f" "$b/$f" 2>&1 | head -6 | sed 's/^/    /'
    done
  fi
done
echo "$same of $n decks identical (QIRUT.LST, QIRDOC.LST, screen, error output, exit status)"
[ $differ -eq 0 ]

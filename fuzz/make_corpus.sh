#!/usr/bin/env bash
# Seed corpus for the fuzz targets: make_corpus.sh OUT DECKDIR...
# OUT/qir holds whole decks (every *.dat, and all.dat split into single problems);
# OUT/layout holds the same cards behind each layout selector byte, and the reader's layout strings.
set -euo pipefail
out=$1; shift
mkdir -p "$out/qir" "$out/layout"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for dir in "$@"; do
  for f in "$dir"/*.dat; do
    [ -e "$f" ] || continue
    name=$(basename "$f" .dat)
    if [ "$name" = all ]; then
      # One problem per file: a problem starts at a line after a blank line ends the previous one's lines.
      awk -v pre="$tmp/all_" '
        NR == 1 || (blank && $0 != "" && $0 != "END") { n++; file = sprintf("%s%02d.dat", pre, n) }
        { blank = ($0 == "") }
        $0 != "END" { print > file }
        END { for (i = 1; i <= n; i++) print "END" >> sprintf("%s%02d.dat", pre, i) }' "$f"
    else
      cp "$f" "$tmp/$(basename "$dir")_$name.dat"
    fi
  done
done
for f in "$tmp"/*.dat; do
  cp "$f" "$out/qir/"
  for pick in 0 1 2 3 4 5 6 7; do
    { printf "\\$(printf %03o "$pick")"; head -n 12 "$f"; } > "$out/layout/$(basename "$f" .dat)_$pick"
  done
done
i=0
for layout in "(A80)" "(I1,2A1,I1,3I2,2F5.2,F10.5,I2,2I1,8I2,2F10.5,F8.4,I2)" "(8F10.5)" "(8(F7.3,A2,1X))" \
              "(8F10.2)" "(3F10.2,F10.1)" "(1H ,I3,5X,A80)" "(10(1X,F8.3,1X,A2,1X))"; do
  i=$((i + 1))
  printf '\010%s\n   12.5065   14.4468   20.4875 AB\n' "$layout" > "$out/layout/layout_$i"
done
# The import's seeds: the profile fixtures, the instrument samples and small peak lists, behind selector
# bytes: the first gives a wavelength (Cu, then none), the second the name's extension and what is done
# to the text (0x08 a byte-order mark, 0x10 UTF-16, 0x20 decimal commas); the file decides what it is.
mkdir -p "$out/import"
root=$(cd "$(dirname "$0")/.." && pwd)
byte() { printf "\\$(printf %03o "$1")"; }
for f in "$root"/tests/data/profile_*; do
  for form in 0 2; do
    { byte 0; byte "$form"; cat "$f"; } > "$out/import/$(basename "$f")_$form"
  done
done
for f in "$root"/tests/data/import/cubic*; do
  case "$f" in *.raw) form=4 ;; *.xrdml) form=5 ;; *.cif) form=6 ;; *) form=0 ;; esac
  { byte 12; byte "$form"; cat "$f"; } > "$out/import/$(basename "$f")"
done
printf '\001\001# two-theta, intensity\n20.1, 100\n25.3, 50\n30.7 20\n' > "$out/import/list_csv"
printf '\001\001"h","k","l","d-sp","2-theta"\n1,0,0,4.5,19.71\n1,1,0,3.18,28.02\n' > "$out/import/list_refl"
printf '\031\003d-spacing\tArea\n4.5\t10\n3.18\t5\n' > "$out/import/list_d"
for form in 11 19 35 59; do
  printf "$(byte 1)$(byte $form)2Theta;I\n19.7125;100\n28.0188;80\n34.4935;60\n" > "$out/import/list_forms_$form"
done

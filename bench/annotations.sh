#!/bin/bash
# Times `tavrix merge` of two link-heavy manuals of the corpus with
# --keep-annotations against the same merge without it: the median of RUNS
# runs each, and their ratio (at most 1.3 is the aim).
# usage: bench/annotations.sh [A.pdf B.pdf]   (RUNS=5, TAVRIX=out/release/src/cli/tavrix)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
corpus=${TAVRIX_CORPUS:-${TAVRIX_SHARED:-$here/../shared}/corpus}
tavrix=${TAVRIX:-$here/out/release/src/cli/tavrix}
runs=${RUNS:-5}
a=${1:-$corpus/files/debian/texlive-pictures-doc-pgfmanual.pdf}
b=${2:-$corpus/files/debian/lilypond-doc-pdf-notation.pdf}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() {  # seconds of each run of "$@", the median printed
  local times=()
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s.%N)
    "$@" > /dev/null
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc)")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}

off=$(median "$tavrix" merge "$a" "$b" -o "$work/off.pdf" --no-settings)
on=$(median "$tavrix" merge "$a" "$b" -o "$work/on.pdf" --no-settings --keep-annotations)
printf 'merge %s + %s\n  off: %ss  on: %ss  ratio: %s\n' "$(basename "$a")" "$(basename "$b")" \
  "$off" "$on" "$(echo "scale=2; $on / $off" | bc)"

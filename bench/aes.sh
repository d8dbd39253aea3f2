#!/bin/bash
# AES-256 encrypt and decrypt of the shared benchmark's 200 MB image file
# (images500.pdf): tavrix beside the cp floor, qpdf and mutool, the median
# wall seconds, the median CPU seconds (user + system: on a loaded machine
# the wall follows the cores the job gets) and the peak memory of RUNS runs
# each.
# usage: bench/aes.sh   (RUNS=5, TAVRIX=out/release/src/cli/tavrix,
#                        BENCH_WORK=out/bench: the inputs are made there once)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
shared=${TAVRIX_SHARED:-$here/../shared}
tavrix=${TAVRIX:-$here/out/release/src/cli/tavrix}
runs=${RUNS:-5}
inputs=${BENCH_WORK:-$here/out/bench}/in
[ -f "$inputs/images500.pdf" ] || "$shared/bench/make_inputs.sh" "$inputs" > /dev/null
source=$inputs/images500.pdf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf user > "$work/pw.user"
printf owner > "$work/pw.owner"
encrypted=$work/aes.pdf
qpdf --encrypt user owner 256 -- "$source" "$encrypted"

median() { sort -n | sed -n "$(((runs + 1) / 2))p"; }

# One line: the job, the tool, the median wall and CPU seconds and the
# largest peak RSS.
measure() {
  local job=$1 tool=$2
  shift 2
  local times=() cpus=() peak=0
  for _ in $(seq "$runs"); do
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" > /dev/null 2>&1
    read -r seconds user system kib < "$work/time"
    times+=("$seconds")
    cpus+=("$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')")
    [ "$kib" -gt "$peak" ] && peak=$kib
  done
  printf '%-12s %-8s %8ss wall %8ss cpu %8d MiB\n' "$job" "$tool" \
    "$(printf '%s\n' "${times[@]}" | median)" "$(printf '%s\n' "${cpus[@]}" | median)" \
    $((peak / 1024))
}

out=$work/out
mkdir -p "$out"
printf '%s (%s bytes), %s runs\n' "$(basename "$source")" "$(stat -L -c %s "$source")" "$runs"
measure encrypt cp cp "$source" "$out/floor.pdf"
measure encrypt tavrix bash -c '"$1" encrypt "$2" --cipher aes256 --user-password-file "$3" \
  --owner-password-file "$4" --out-dir "$5" --quiet' _ "$tavrix" "$source" "$work/pw.user" \
  "$work/pw.owner" "$out"
measure encrypt qpdf qpdf --encrypt user owner 256 -- "$source" "$out/qpdf.pdf"
measure encrypt mutool mutool clean -E aes-256 -U user -O owner "$source" "$out/mutool.pdf"
qpdf --check --password=owner "$out/images500-s.pdf" > /dev/null

measure decrypt cp cp "$encrypted" "$out/floor.pdf"
measure decrypt tavrix "$tavrix" decrypt "$encrypted" --password-file "$work/pw.owner" \
  --out-dir "$out" --quiet
measure decrypt qpdf qpdf --password=owner --decrypt "$encrypted" "$out/qpdf.pdf"
measure decrypt mutool mutool clean -p owner -D "$encrypted" "$out/mutool.pdf"
qpdf --check "$out/aes-r.pdf" > /dev/null

#!/usr/bin/env bash
# tavrix pages against qpdf --show-npages, and how the cost grows with size.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# The shared harness sits beside the checkout, or where TAVRIX_SHARED says.
SHARED=${TAVRIX_SHARED:-$ROOT/../shared}
[ -d "$SHARED/bench" ] || { echo "no shared benchmark at $SHARED/bench: set TAVRIX_SHARED" >&2; exit 2; }
BIN=${OURS_BIN:-$ROOT/out/release/src/cli/tavrix}
WORK=${BENCH_WORK:-$ROOT/out/bench}
RUNS=${RUNS:-5}
[ -f "$WORK/in/SHA256SUMS" ] || "$SHARED/bench/make_inputs.sh" "$WORK/in"

# Median wall seconds of RUNS runs of a command.
median() {
  local t=()
  for ((i = 0; i < RUNS; i++)); do
    local s e; s=$(date +%s.%N); "$@" > /dev/null 2>&1 || true; e=$(date +%s.%N)
    t+=("$(echo "$e - $s" | bc)")
  done
  printf '%s\n' "${t[@]}" | sort -n | sed -n "$(( (RUNS + 1) / 2 ))p"
}

# Medians of two commands (split by --) run one after the other RUNS times.
median_pair() {
  local a=() b=() ta=() tb=()
  while [ "$1" != -- ]; do a+=("$1"); shift; done
  shift; b=("$@")
  for ((i = 0; i < RUNS; i++)); do
    local s e
    s=$(date +%s.%N); "${a[@]}" > /dev/null 2>&1 || true; e=$(date +%s.%N); ta+=("$(echo "$e - $s" | bc)")
    s=$(date +%s.%N); "${b[@]}" > /dev/null 2>&1 || true; e=$(date +%s.%N); tb+=("$(echo "$e - $s" | bc)")
  done
  local mid=$(( (RUNS + 1) / 2 ))
  echo "$(printf '%s\n' "${ta[@]}" | sort -n | sed -n "${mid}p") $(printf '%s\n' "${tb[@]}" | sort -n | sed -n "${mid}p")"
}

printf '| file | MB | tavrix s | qpdf s | qpdf / tavrix |\n|---|---|---|---|---|\n'
for f in "$WORK"/in/text2000.pdf "$WORK"/in/text2000_os.pdf "$WORK"/in/images500.pdf \
         "$WORK"/in/images500_os.pdf "$WORK"/in/shared.pdf \
         "$SHARED"/corpus/files/debian/lilypond-doc-pdf-notation.pdf \
         "$SHARED"/corpus/files/debian/r-doc-pdf-refman.pdf \
         "$SHARED"/corpus/files/debian/octave-doc-octave.pdf \
         "$SHARED"/corpus/files/debian/ghostscript-doc-GS9_Color_Management.pdf; do
  [ -f "$f" ] || continue
  # Interleaved, so that a busy moment of the machine hits both alike.
  read -r ours peer < <(median_pair "$BIN" pages "$f" -- qpdf --show-npages "$f")
  printf '| %s | %.1f | %.4f | %.4f | %.2f |\n' "$(basename "$f")" \
    "$(echo "$(stat -c %s "$f") / 1048576" | bc -l)" "$ours" "$peer" "$(echo "$peer / $ours" | bc -l)"
done

# Linear growth: documents of n pages, each page with a content stream.
gen=$WORK/linear; mkdir -p "$gen"
printf '\n| pages | objects | tavrix s | s per 1000 objects |\n|---|---|---|---|\n'
for n in 1000 4000 16000 64000; do
  f=$gen/p$n.pdf
  [ -f "$f" ] || python3 - "$n" "$f" <<'PY'
import sys
n, path = int(sys.argv[1]), sys.argv[2]
out = bytearray(b"%PDF-1.4\n")
offs = {}
def obj(num, body):
    offs[num] = len(out); out.extend(b"%d 0 obj\n%s\nendobj\n" % (num, body))
obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
kids = b" ".join(b"%d 0 R" % (3 + 2 * i) for i in range(n))
obj(2, b"<< /Type /Pages /Kids [ " + kids + b" ] /Count %d /MediaBox [0 0 612 792] >>" % n)
for i in range(n):
    obj(3 + 2 * i, b"<< /Type /Page /Parent 2 0 R /Contents %d 0 R >>" % (4 + 2 * i))
    data = b"BT (%d) Tj ET" % i
    obj(4 + 2 * i, b"<< /Length %d >>\nstream\n%s\nendstream" % (len(data), data))
size = 3 + 2 * n
x = len(out)
out.extend(b"xref\n0 %d\n0000000000 65535 f \n" % size)
for k in range(1, size):
    out.extend(b"%010d 00000 n \n" % offs[k])
out.extend(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, x))
open(path, "wb").write(out)
PY
  s=$(median "$BIN" pages "$f")
  printf '| %d | %d | %.4f | %.5f |\n' "$n" $((2 * n + 2)) "$s" "$(echo "$s * 1000 / (2 * $n + 2)" | bc -l)"
done

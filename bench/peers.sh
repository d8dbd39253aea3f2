#!/usr/bin/env bash
# Runs the peer benchmark with tavrix as "ours". Usage: bench/peers.sh [JOB...]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# The shared harness sits beside the checkout, or where TAVRIX_SHARED says.
SHARED=${TAVRIX_SHARED:-$ROOT/../shared}
[ -d "$SHARED/bench" ] || { echo "no shared benchmark at $SHARED/bench: set TAVRIX_SHARED" >&2; exit 2; }
BIN=${OURS_BIN:-$ROOT/out/release/src/cli/tavrix}
WORK=${BENCH_WORK:-$ROOT/out/bench}
mkdir -p "$WORK/in" "$WORK/out" "$WORK/res"
JOBS=${*:-"merge_2 merge_2_os merge_text merge_shared2 merge_100 extract_range extract_range_os extract_odd extract_shared_odd encrypt_text encrypt_images decrypt_text decrypt_images"}
IN=$WORK/in OUT=$WORK/out RES=$WORK/res RUNS=${RUNS:-5} \
  EXTRA=$SHARED/bench/ours.tavrix.sh OURS_BIN=$BIN \
  TOOLS=${TOOLS:-"floor qpdf pdftk mutool ours"} JOBS="$JOBS" \
  "$SHARED/bench/bench_peers.sh"
echo "summary: $WORK/res/summary.md"

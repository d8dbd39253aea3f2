#!/usr/bin/env bash
# Runs the peer benchmark with tavrix as "ours". Usage: bench/peers.sh [JOB...]
# With BASE_BIN set (the tavrix of an earlier build), both builds run in the
# same run, as "tavrix" and "tavrix-base".
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# The shared harness sits beside the checkout, or where TAVRIX_SHARED says.
SHARED=${TAVRIX_SHARED:-$ROOT/../shared}
[ -d "$SHARED/bench" ] || { echo "no shared benchmark at $SHARED/bench: set TAVRIX_SHARED" >&2; exit 2; }
BIN=${OURS_BIN:-$ROOT/out/release/src/cli/tavrix}
WORK=${BENCH_WORK:-$ROOT/out/bench}
mkdir -p "$WORK/in" "$WORK/out" "$WORK/res"
JOBS=${*:-"merge_2 merge_2_os merge_text merge_shared2 merge_100 extract_range extract_range_os extract_odd extract_shared_odd encrypt_text encrypt_images decrypt_text decrypt_images"}
EXTRA=$SHARED/bench/ours.tavrix.sh
[ -n "${BASE_BIN:-}" ] && EXTRA=$ROOT/bench/ours.two.sh
IN=$WORK/in OUT=$WORK/out RES=$WORK/res RUNS=${RUNS:-5} SHARED=$SHARED BASE_BIN=${BASE_BIN:-} \
  EXTRA=$EXTRA OURS_BIN=$BIN \
  TOOLS=${TOOLS:-"floor qpdf pdftk mutool ours"} JOBS="$JOBS" \
  "$SHARED/bench/bench_peers.sh"
echo "summary: $WORK/res/summary.md"

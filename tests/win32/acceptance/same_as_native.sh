#!/usr/bin/env bash
# tavrix.exe under Wine against the native tavrix, on the corpus:
#   same_as_native.sh pages RUN SESSION EXE NATIVE CORPUS
#       every file's page count line is the same;
#   same_as_native.sh merge RUN SESSION EXE NATIVE CORPUS
#       merges of the same inputs with the same settings are the same bytes,
#       the creation time aside.
# RUN and SESSION are the harness's run script and session record.
set -euo pipefail
mode=$1 run=$2 session=$3 exe=$4 native=$5 corpus=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

windows() { "$run" "$session" -- "$exe" "$@"; }

pages() {
  cd "$corpus"
  local files=() status=0 i
  mapfile -t files < <(awk -F'\t' 'NR > 1 { print $1 }' MANIFEST.tsv)
  [ ${#files[@]} -gt 0 ] || { echo "no corpus in $corpus" >&2; exit 1; }
  # In batches: a Windows command line holds at most 32767 characters.
  for ((i = 0; i < ${#files[@]}; i += 80)); do
    "$native" --lang us pages "${files[@]:i:80}" >> "$work/native.txt" || true
    windows --lang us pages "${files[@]:i:80}" | tr -d '\r' >> "$work/windows.txt" || true
  done
  if ! diff "$work/native.txt" "$work/windows.txt" > "$work/diff.txt"; then
    echo "tavrix.exe pages differs from tavrix pages:" >&2
    cat "$work/diff.txt" >&2
    status=1
  fi
  echo "$(wc -l < "$work/native.txt") files compared"
  return $status
}

# The bytes with the 14 digits of every date stamp zeroed.
undated() { perl -0777 -pe 's/\(D:\d{14}/(D:00000000000000/g' "$1"; }

# merge_case NAME OPTIONS... -- INPUTS...
merge_case() {
  local name=$1; shift
  local options=() inputs=()
  while [ "$1" != "--" ]; do options+=("$1"); shift; done
  shift
  inputs=("$@")
  mkdir -p "$work/$name/native" "$work/$name/windows"
  (cd "$work/$name/native" && "$native" --lang us merge "${inputs[@]}" "${options[@]}" -o out.pdf)
  (cd "$work/$name/windows" && windows --lang us merge "${inputs[@]}" "${options[@]}" -o out.pdf |
    tr -d '\r')
  if ! cmp -s <(undated "$work/$name/native/out.pdf") <(undated "$work/$name/windows/out.pdf"); then
    echo "merge '$name': tavrix.exe wrote other bytes than tavrix" >&2
    cmp <(undated "$work/$name/native/out.pdf") <(undated "$work/$name/windows/out.pdf") >&2 || true
    return 1
  fi
  echo "merge '$name': $(stat -c %s "$work/$name/native/out.pdf") bytes, the same"
}

merge() {
  local f=$corpus/files status=0
  # Large sources: the Windows side maps them.
  merge_case large -- "$f/debian/texlive-latex-extra-doc-forarray.pdf" \
    "$f/debian/lilypond-doc-pdf-notation.pdf" "$f/debian/octave-doc-octave.pdf" || status=1
  # Outline items named after the files, in any script, and display settings.
  mkdir -p "$work/名前"
  cp "$f/debian/texlive-latex-extra-doc-rantoks_man.pdf" "$work/名前/日本語の文書.pdf"
  cp "$f/openpreserve/cabinet-webCapture.pdf" "$work/名前/Ελληνικά 😀.pdf"
  merge_case named --file-outlines --bold --color FF0000 --lower-outlines --closed \
    --zoom 150F --layout continuous --page-mode outlines -- \
    "$work/名前/日本語の文書.pdf" "$work/名前/Ελληνικά 😀.pdf" || status=1
  return $status
}

case $mode in
  pages) pages ;;
  merge) merge ;;
  *) echo "unknown mode $mode" >&2; exit 64 ;;
esac

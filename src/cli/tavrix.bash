# bash completion for tavrix: its commands, each command's options and the
# values of those that take a word from a list; files otherwise.

_tavrix_options() {
  local common="--lang --quiet -q --help -h"
  local page_jobs="--output -o --zoom --layout --direction --page-mode --outlines
    --keep-annotations --no-keep-annotations --backup --no-backup --replace-input
    --password-file --no-settings"
  local security="--out-dir --backup --no-backup --replace-input"
  case $1 in
    pages) echo "$common --password-file --null -0" ;;
    extract) echo "$common $page_jobs" ;;
    merge)
      echo "$common $page_jobs --file-outlines --no-file-outlines --bold --italic --color
        --lower-outlines --closed --dedupe --no-dedupe"
      ;;
    encrypt)
      echo "$common $security --user-password-file --owner-password-file --empty-passwords
        --allow --cipher"
      ;;
    decrypt) echo "$common $security --password-file" ;;
  esac
}

_tavrix() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local commands="pages extract merge encrypt decrypt"
  local command="" i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --lang) ((i++)) ;;
      -*) ;;
      *)
        command=${COMP_WORDS[i]}
        break
        ;;
    esac
  done

  case $prev in
    --lang) mapfile -t COMPREPLY < <(compgen -W "jp us" -- "$cur"); return ;;
    --layout)
      mapfile -t COMPREPLY < <(compgen -W "none single continuous odd-left odd-right inherit" \
        -- "$cur")
      return
      ;;
    --direction) mapfile -t COMPREPLY < <(compgen -W "l2r r2l inherit" -- "$cur"); return ;;
    --page-mode)
      mapfile -t COMPREPLY < <(compgen -W "none outlines outlines-else-thumbs outlines-else-none
        thumbs inherit" -- "$cur")
      return
      ;;
    --outlines) mapfile -t COMPREPLY < <(compgen -W "none keep top" -- "$cur"); return ;;
    --zoom) mapfile -t COMPREPLY < <(compgen -W "N A W H O" -- "$cur"); return ;;
    --cipher) mapfile -t COMPREPLY < <(compgen -W "rc4 aes256" -- "$cur"); return ;;
    --out-dir) mapfile -t COMPREPLY < <(compgen -d -- "$cur"); return ;;
    --allow)
      # A comma list: the word after the last comma is completed.
      local done=${cur%"${cur##*,}"} word
      COMPREPLY=()
      for word in print modify copy annotate all; do
        [[ $word == "${cur##*,}"* ]] && COMPREPLY+=("$done$word")
      done
      compopt -o nospace 2> /dev/null
      return
      ;;
    --color) COMPREPLY=(); return ;;
  esac

  if [[ -z $command ]]; then
    if [[ $cur == -* ]]; then
      mapfile -t COMPREPLY < <(compgen -W "--lang --version --help -h" -- "$cur")
    else
      mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
    fi
    return
  fi
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(_tavrix_options "$command")" -- "$cur")
  else
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}

complete -o filenames -F _tavrix tavrix

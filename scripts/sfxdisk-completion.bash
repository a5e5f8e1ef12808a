# bash completion for sfxdisk: commands, each command's options, and files
# of the kind each argument takes. Installed as
# share/bash-completion/completions/sfxdisk.

_sfxdisk() {
  local cur prev words cword
  _init_completion -n : || return  # drive names hold a colon

  local command="" i
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      pack | info | test | extract | list | run | scan) command=${words[i]}; break ;;
    esac
  done
  if [[ -z $command ]]; then
    COMPREPLY=($(compgen -W "pack info test extract list run scan --help --version" -- "$cur"))
    return
  fi

  case $prev in
    -o | --output | --password-file | --description-file | --stub | --files-from | --passwords | --dat | --merge)
      _filedir; return ;;
    --files | --extract-to) _filedir -d; return ;;
    --depth | --max-expanded | --max-members | --time-limit | -j | --jobs | --shard) return ;;
    --format) COMPREPLY=($(compgen -W "img imd hfe" -- "$cur")); return ;;
    --encoding) COMPREPLY=($(compgen -W "utf-8 cp437" -- "$cur")); return ;;
    --date | --description | --interleave | --skew | --sector-base | --dos-version) return ;;
    --lastdrive) COMPREPLY=($(compgen -W "C D E F G H I J K L M N O P Q R S T U V W X Y Z" -- "$cur")); return ;;
    --drive)
      local letter drives=""
      for letter in A B D E F; do
        drives+=" $letter:360K $letter:1.2M $letter:720K $letter:1.44M $letter:2.88M $letter:2.88M/7 $letter:8inch"
        drives+=" $letter:fixed $letter:none"
      done
      COMPREPLY=($(compgen -W "$drives" -- "$cur"))
      __ltrim_colon_completions "$cur"
      return
      ;;
  esac

  if [[ $cur == -* ]]; then
    local options
    case $command in
      pack) options="-o --output --password --password-file --description --description-file --encoding --date
                     --interleave --skew --sector-base --stub -f --force -q --quiet -v --verbose -h --help" ;;
      info) options="--json -v --verbose --password-file --map -f --force -h --help" ;;
      test) options="--password-file -q --quiet -v --verbose -h --help" ;;
      extract) options="-o --output --format --files --password-file --salvage -f --force -q --quiet -h --help" ;;
      list) options="--json --password-file --salvage -h --help" ;;
      run) options="--drive --output -f --force --dos-version --lastdrive -q --quiet --host-build -h --help" ;;
      scan) options="--files-from --follow-symlinks --depth --max-expanded --max-members --time-limit --passwords
                     --json --dat --extract-to --format -j --jobs --shard --merge -f --force -h --help" ;;
    esac
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi

  case $command in
    pack) _filedir '@(img|IMG|ima|IMA|imd|IMD|hfe|HFE|td0|TD0|cqm|CQM)' ;;
    list) _filedir '@(exe|EXE|img|IMG|ima|IMA|imd|IMD|hfe|HFE|td0|TD0|cqm|CQM)' ;;
    scan) _filedir ;;
    *) _filedir '@(exe|EXE)' ;;
  esac
} && complete -F _sfxdisk sfxdisk

# bash completion for ethconf-cli: commands, their options, port names from "ethconf-cli ports",
# configuration files and the fields of set and get.

_ethconf_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD-1]}
  local commands="ports read write reset provision report show convert diff get set help"
  local command="" word
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    case "$word" in
      -*) ;;
      *) command=$word; break ;;
    esac
  done

  case "$prev" in
    --port | -p)
      # One entry a line, "COM 5  /dev/ttyUSB0"; offered as COM5, which needs no quoting.
      local ports
      ports=$(ethconf-cli ports 2>/dev/null | sed -n 's/^COM \([0-9]\+\).*/COM\1/p')
      COMPREPLY=($(compgen -W "$ports" -- "$cur"))
      return
      ;;
    --format)
      case "$command" in
        provision) COMPREPLY=($(compgen -W "text jsonl" -- "$cur")) ;;
        report) COMPREPLY=($(compgen -W "csv json" -- "$cur")) ;;
        *) COMPREPLY=($(compgen -W "text json" -- "$cur")) ;;
      esac
      return
      ;;
    --out | --in | --json | --backup | --password-file | --settings | --profile | --units | --db)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    --password | --ip-range | --station)
      return
      ;;
  esac

  local options=""
  case "$command" in
    ports) options="--format --settings" ;;
    read) options="--port --out --json --format --trace --settings" ;;
    write) options="--port --in --json --password-file --password-stdin --password --allow-empty-password --verify --backup --trace --settings" ;;
    reset) options="--port --yes --trace --settings" ;;
    provision) options="--port --profile --db --units --ip-range --password-file --password-stdin --watch --all-ports --station --retry-failed --format --trace --settings" ;;
    report) options="--db --format --failed --history" ;;
    help) COMPREPLY=($(compgen -W "$commands" -- "$cur")); return ;;
    "") COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur")); return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options --quiet --verbose --help" -- "$cur"))
    return
  fi
  case "$command" in
    show | convert | diff | get | set)
      local files=0
      for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        [[ $word == "$command" || $word == -* ]] || files=$((files + 1))
      done
      if [[ ($command == get || $command == set) && $files -ge 1 ]]; then
        local fields="Config.DHCP Config.IP Config.Mask Config.Gateway Config.DNS Config.Port
          REST.Address1 REST.Port1 REST.Address2 REST.Port2 REST.SELAddress REST.Key
          NTP.Address NTP.Port NTP.SyncHour NTP.SyncMinute Period.DataInterval Period.RESTInterval"
        [[ $command == set ]] && fields=$(printf '%s= ' $fields) && compopt -o nospace 2>/dev/null
        COMPREPLY=($(compgen -W "$fields" -- "$cur"))
      else
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -X '!*.eth' -- "$cur") $(compgen -f -X '!*.json' -- "$cur")
          $(compgen -d -- "$cur"))
      fi
      ;;
  esac
}
complete -F _ethconf_cli ethconf-cli

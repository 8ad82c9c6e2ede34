#compdef ethconf-cli
# zsh completion for ethconf-cli: commands, their options, port names from "ethconf-cli ports",
# configuration files and the fields of set and get.

_ethconf_cli_ports() {
  # One entry a line, "COM 5  /dev/ttyUSB0"; offered as COM5, which needs no quoting, with the
  # device or URL behind it as the description.
  local -a ports
  local line
  for line in "${(@f)$(ethconf-cli ports 2>/dev/null)}"; do
    [[ $line == (#b)COM\ ([0-9]##)(\ \ (*))# ]] || continue
    ports+=("COM${match[1]}:${match[3]:-port}")
  done
  _describe -t ports 'port' ports
}

_ethconf_cli_fields() {
  local -a fields=(Config.DHCP Config.IP Config.Mask Config.Gateway Config.DNS Config.Port
    REST.Address1 REST.Port1 REST.Address2 REST.Port2 REST.SELAddress REST.Key
    NTP.Address NTP.Port NTP.SyncHour NTP.SyncMinute Period.DataInterval Period.RESTInterval)
  if [[ $1 == set ]]; then
    compadd -S '=' -- $fields
  else
    compadd -- $fields
  fi
}

_ethconf_cli() {
  local -a commands=(
    'ports:list the serial ports and the [Ports] entries'
    'read:read the modules'\''s configurations'
    'write:write a configuration and the password'
    'reset:restore the factory settings'
    'provision:provision the units on the ports from a profile and a manifest'
    'report:print the station'\''s record'
    'show:print a configuration file'
    'convert:convert between .eth and JSON'
    'diff:print the fields in which two files differ'
    'get:print one field of a file'
    'set:change fields of a file'
    'help:print the help of a command'
  )
  local -a common=(
    '(-q --quiet -v --verbose)'{-q,--quiet}'[only the outcomes]'
    '(-q --quiet -v --verbose)'{-v,--verbose}'[also the settings file, devices and password source]'
    '(- *)'{-h,--help}'[print the help]'
  )
  local -a port=('*'{-p+,--port=}'[port]:port:_ethconf_cli_ports'
    '--settings=[settings file with \[Ports\]]:settings file:_files -g "*.ini"'
    '--trace[print every frame]')
  local configs='_files -g "*.(eth|json)"'

  if (( CURRENT == 2 )); then
    _arguments '(- *)'{-V,--version}'[print the version]' "${common[@]}" \
      '1:command:->command' && return
    [[ $state == command ]] && _describe -t commands 'command' commands
    return
  fi
  local command=${words[2]}
  shift words
  (( CURRENT-- ))
  case $command in
    ports)
      _arguments "${common[@]}" '--format=[output]:format:(text json)' \
        '--settings=[settings file with \[Ports\]]:settings file:_files -g "*.ini"' ;;
    read)
      _arguments "${common[@]}" "${port[@]}" '--out=[save as .eth]:file:_files -g "*.eth"' \
        '--json=[save as JSON, - for standard output]:file:_files -g "*.json"' \
        '--format=[report]:format:(text json)' ;;
    write)
      _arguments "${common[@]}" "${port[@]}" \
        '(--json)--in=[configuration]:file:_files -g "*.eth"' \
        '(--in)--json=[configuration, - for standard input]:file:_files -g "*.json"' \
        '(--password-stdin --password)--password-file=[password file]:file:_files' \
        '(--password-file --password)--password-stdin[password from standard input]' \
        '(--password-file --password-stdin)--password=[password]:password: ' \
        '--allow-empty-password[send an empty password]' '--verify[read back and compare]' \
        '--backup=[save the module'\''s configuration first]:file:_files -g "*.(eth|json)"' ;;
    reset)
      _arguments "${common[@]}" "${port[@]}" '--yes[confirm the factory reset]' ;;
    provision)
      _arguments "${common[@]}" "${port[@]}" \
        '--profile=[site configuration]:file:_files -g "*.(eth|json)"' \
        '--db=[record: sqlite:PATH, FILE.db or postgresql://...]:database:_files -g "*.db"' \
        '--units=[per-unit values]:file:_files -g "*.csv"' \
        '--ip-range=[addresses FIRST-LAST]:range: ' \
        '(--password-stdin)--password-file=[password file]:file:_files' \
        '(--password-file)--password-stdin[password from standard input]' \
        '--watch[production line: wait for each unit]' '--all-ports[follow the port list]' \
        '--station=[station name]:name: ' \
        '--retry-failed[take failed units again]' '--format=[output]:format:(text jsonl)' ;;
    report)
      _arguments "${common[@]}" \
        '--db=[record: sqlite:PATH, FILE.db or postgresql://...]:database:_files -g "*.db"' \
        '--format=[output]:format:(csv json)' '--failed[only failed units]' \
        '--history[every attempt]' ;;
    show)
      _arguments "${common[@]}" "1:file:$configs" ;;
    convert | diff)
      _arguments "${common[@]}" "1:file:$configs" "2:file:$configs" ;;
    get)
      _arguments "${common[@]}" "1:file:$configs" '2:field:_ethconf_cli_fields get' ;;
    set)
      _arguments "${common[@]}" "1:file:$configs" '*:field:_ethconf_cli_fields set' ;;
    help)
      _arguments '1:command:->command'
      [[ $state == command ]] && _describe -t commands 'command' commands ;;
  esac
}

_ethconf_cli "$@"

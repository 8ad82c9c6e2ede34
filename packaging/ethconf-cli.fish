# fish completion for ethconf-cli: commands, their options, port names from "ethconf-cli ports",
# configuration files and the fields of set and get.

set -l commands ports read write reset provision report show convert diff get set help
set -l fields Config.DHCP Config.IP Config.Mask Config.Gateway Config.DNS Config.Port \
    REST.Address1 REST.Port1 REST.Address2 REST.Port2 REST.SELAddress REST.Key \
    NTP.Address NTP.Port NTP.SyncHour NTP.SyncMinute Period.DataInterval Period.RESTInterval

# One entry a line, "COM 5  /dev/ttyUSB0"; offered as COM5, which needs no quoting, with the
# device or URL behind it as the description.
function __ethconf_cli_ports
    ethconf-cli ports 2>/dev/null | string replace -r -f '^COM (\d+)(?:  (.*))?$' 'COM$1\t$2'
end

complete -c ethconf-cli -f
complete -c ethconf-cli -n "not __fish_seen_subcommand_from $commands" -a ports -d 'List the serial ports and the [Ports] entries'
complete -c ethconf-cli -n "not __fish_seen_subcommand_from $commands" -a read -d "Read the modules' configurations"
complete -c ethconf-cli -n "not __fish_seen_subcommand_from $commands" -a write -d 'Write a configuration and the password'
complete -c ethconf-cli -n "not __fish_seen_subcommand_from $commands" -a reset -d 'Restore the factory settings'
complete -c ethconf-cli -n "not __fish_seen_subcommand_from $commands" -a provision -d 'Provision the units on the ports from a profile and a manifest'
complete -c ethconf-cli -n "not __fish_seen_subcommand_from $commands" -a report -d "Print the station's record"
complete -c ethconf-cli -n "not __fish_seen_subcommand_from $commands" -a show -d 'Print a configuration file'
complete -c ethconf-cli -n "not __fish_seen_subcommand_from $commands" -a convert -d 'Convert between .eth and JSON'
complete -c ethconf-cli -n "not __fish_seen_subcommand_from $commands" -a diff -d 'Print the fields in which two files differ'
complete -c ethconf-cli -n "not __fish_seen_subcommand_from $commands" -a get -d 'Print one field of a file'
complete -c ethconf-cli -n "not __fish_seen_subcommand_from $commands" -a set -d 'Change fields of a file'
complete -c ethconf-cli -n "not __fish_seen_subcommand_from $commands" -a help -d 'Print the help of a command'
complete -c ethconf-cli -n "not __fish_seen_subcommand_from $commands" -s V -l version -d 'Print the version'
complete -c ethconf-cli -n "__fish_seen_subcommand_from help" -a "$commands"

complete -c ethconf-cli -s h -l help -d 'Print the help'
complete -c ethconf-cli -s q -l quiet -d 'Only the outcomes'
complete -c ethconf-cli -s v -l verbose -d 'Also the settings file, devices and password source'

set -l device read write reset provision
complete -c ethconf-cli -n "__fish_seen_subcommand_from $device" -s p -l port -x -a '(__ethconf_cli_ports)' -d Port
complete -c ethconf-cli -n "__fish_seen_subcommand_from $device" -l trace -d 'Print every frame'
complete -c ethconf-cli -n "__fish_seen_subcommand_from $device ports" -l settings -r -F -d 'Settings file with [Ports]'
complete -c ethconf-cli -n "__fish_seen_subcommand_from read ports" -l format -x -a 'text json' -d 'Output form'
complete -c ethconf-cli -n "__fish_seen_subcommand_from read" -l out -r -F -d 'Save as .eth'
complete -c ethconf-cli -n "__fish_seen_subcommand_from read write" -l json -r -F -d 'JSON file, - for a standard stream'
complete -c ethconf-cli -n "__fish_seen_subcommand_from write" -l in -r -F -d 'Configuration (.eth)'
complete -c ethconf-cli -n "__fish_seen_subcommand_from write" -l password-file -r -F -d 'Password file'
complete -c ethconf-cli -n "__fish_seen_subcommand_from write" -l password-stdin -d 'Password from standard input'
complete -c ethconf-cli -n "__fish_seen_subcommand_from write" -l password -x -d 'Password (visible in the process list)'
complete -c ethconf-cli -n "__fish_seen_subcommand_from write" -l allow-empty-password -d 'Send an empty password'
complete -c ethconf-cli -n "__fish_seen_subcommand_from write" -l verify -d 'Read back and compare'
complete -c ethconf-cli -n "__fish_seen_subcommand_from write" -l backup -r -F -d "Save the module's configuration first"
complete -c ethconf-cli -n "__fish_seen_subcommand_from reset" -l yes -d 'Confirm the factory reset'
complete -c ethconf-cli -n "__fish_seen_subcommand_from provision" -l profile -r -F -d 'Site configuration (.eth or JSON)'
complete -c ethconf-cli -n "__fish_seen_subcommand_from provision report" -l db -r -F -d 'Record: sqlite:PATH, FILE.db or postgresql://...'
complete -c ethconf-cli -n "__fish_seen_subcommand_from provision" -l units -r -F -d 'Per-unit values (CSV)'
complete -c ethconf-cli -n "__fish_seen_subcommand_from provision" -l ip-range -x -d 'Addresses FIRST-LAST'
complete -c ethconf-cli -n "__fish_seen_subcommand_from provision" -l password-file -r -F -d 'Password file'
complete -c ethconf-cli -n "__fish_seen_subcommand_from provision" -l password-stdin -d 'Password from standard input'
complete -c ethconf-cli -n "__fish_seen_subcommand_from provision" -l watch -d 'Production line: wait for each unit'
complete -c ethconf-cli -n "__fish_seen_subcommand_from provision" -l all-ports -d 'Follow the port list'
complete -c ethconf-cli -n "__fish_seen_subcommand_from provision" -l station -x -d 'Station name'
complete -c ethconf-cli -n "__fish_seen_subcommand_from provision" -l retry-failed -d 'Take failed units again'
complete -c ethconf-cli -n "__fish_seen_subcommand_from provision" -l format -x -a 'text jsonl' -d 'Output form'
complete -c ethconf-cli -n "__fish_seen_subcommand_from report" -l format -x -a 'csv json' -d 'Output form'
complete -c ethconf-cli -n "__fish_seen_subcommand_from report" -l failed -d 'Only failed units'
complete -c ethconf-cli -n "__fish_seen_subcommand_from report" -l history -d 'Every attempt'
complete -c ethconf-cli -n "__fish_seen_subcommand_from show convert diff get set" -F
complete -c ethconf-cli -n "__fish_seen_subcommand_from get" -a "$fields" -d Field
set -l assignments (string replace -r '$' '=' $fields)
complete -c ethconf-cli -n "__fish_seen_subcommand_from set" -a "$assignments" -d Field

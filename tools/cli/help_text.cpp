/*
 * Builds the tool's help texts. A table pairs each command with its synopsis and description. The
 * full usage puts all of the table's entries between fixed sections on options, ports, settings,
 * tracing, files, the JSON form, output codes, environment and exit statuses, while a command's
 * own help picks one entry. Every part goes through Tr on its own before it is appended, and each
 * finished text goes through WrapHelp last. That way, a translation of any length is cut to the
 * help width after it is translated.
 */
#include "tools/cli/help_text.h"

#include <utility>

#include "ethconf_version.h"
#include "tools/cli/help_wrap.h"
#include "tools/cli/messages.h"

namespace ethconf::cli {
namespace {

// Each command's synopsis and what it does, in the order --help lists them.
const std::pair<TCommandKind, const char*> kCommandHelp[] = {
    {TCommandKind::Ports, Marked(R"(  ethconf-cli ports [--format text|json] [--settings FILE]
      Lists the serial ports the window would offer, with the device behind each, and the
      numbers the section [Ports] of the settings file maps to URLs, in their place or order.
      --format json prints one JSON document: {"settingsFile", "settingsFound", "ports": [{"port",
      "device", "fromSettings"}, ...]}, with null for a device that is not known.
)")},
    {TCommandKind::Read,
     Marked(R"(  ethconf-cli read --port P [--port P ...] [--out FILE.eth] [--json FILE.json]
                   [--format text|json] [--trace]
      Reads each module's whole configuration and prints its firmware version, link status,
      IP and MAC address, token and configuration. --out saves the four file records as the
      window's "Zapis konf. do pliku" would after the same read (values outside the window's
      limits brought into them; a synchronisation time the window cannot show keeps the
      records as read, with a warning); --json saves the same records as JSON, and --json -
      prints them on standard output instead of the report. --format json prints each port's
      result as one JSON document on a line of its own: {"port", "ok", "outcome", "Version",
      "Status", "Token", "configuration"}, or {"port", "ok": false, "error"} for a port that
      failed.
)")},
    {TCommandKind::Write,
     Marked(R"(  ethconf-cli write --port P [--port P ...] (--in FILE.eth | --json FILE.json)
                    [--password-file FILE | --password-stdin | --password TEXT]
                    [--allow-empty-password] [--verify] [--backup FILE]
                    [--format text|json] [--trace]
      Writes the configuration and the login password, in the window's five steps (network,
      data server, NTP, intervals, password). The configuration is taken as the window takes a
      loaded file: values outside its limits are brought into them, with a warning, and a
      synchronisation time that is no time of day is refused. --json - reads the JSON from
      standard input.
      The password comes from the first line of FILE, from standard input, from the variable
      ETHCONF_PASSWORD, or from --password. A --password on the command line is visible to
      other users of the computer (in the process list); prefer the others. An empty password,
      from any of them, is refused unless --allow-empty-password is given; one longer than the
      module's 20 characters is refused, never cut.
      --backup first reads each module and saves its configuration (.eth or .json by the
      name); --verify reads each module back and fails, naming each field that differs,
      unless it returns what was written. A write that ends early (refused, timed out,
      unplugged, interrupted) names the records the module took and those it did not.
)")},
    {TCommandKind::Reset,
     Marked(R"(  ethconf-cli reset --port P [--port P ...] --yes [--format text|json] [--trace]
      Restores the factory settings; refused without --yes.
)")},
    {TCommandKind::Provision,
     Marked(R"(  ethconf-cli provision --profile FILE --db URL --port P [--port P ...]
                        [--units FILE.csv] [--ip-range FIRST-LAST]
                        [--password-file FILE | --password-stdin]
                        [--watch [--all-ports] [--probe-ms MS]]
                        [--station NAME] [--retry-failed] [--stop-after N]
                        [--format text|jsonl]
      Provisions the unit on each port, all ports at once: reads it (its MAC and token name it,
      and its configuration is kept in the record as its backup), binds its values in the
      record, writes the profile (.eth or JSON) with its own values over it, reads it back and
      compares every field, and records the outcome. Nothing is written to a unit before the
      record says that its write starts. A unit that already holds its values is not written
      again (unchanged).
      --units: a CSV file whose first line names the columns: MAC (optional; any case, colons
      or dashes) and fields as set names them (Config.IP, REST.Key, ...), separated by "," or
      ";" as that line shows; UTF-8, or Windows-1250 as a Polish spreadsheet saves it; at most
      4 MiB and 100000 rows. Rows with no value are no units. A row with a MAC is that unit's;
      rows without one go to new units in file order. --ip-range gives each new unit the next
      free address as Config.IP, with DHCP off, unless its row sets one; it skips the
      network's own and broadcast addresses, the gateway and any address outside the
      profile's network (its Config.Mask and Config.Gateway), and says which. A row or address
      is bound to one unit once, for good, whatever the number of stations; a unit seen again
      gets the same values. A row is bound by its content (its MAC, else Config.IP, else
      REST.Key, else its values), never by its line; Config.IP and REST.Key are never bound to
      two units. The manifest is read whole and every value checked by set's rules before any
      port opens, and a row that changed since it was bound stops the station there; a fault
      names its line and column.
      --db: sqlite:PATH or a path ending in .db (one machine, several stations), or a libpq
      URL postgresql://... (stations on several machines; PGPASSWORD or ~/.pgpass give its
      password). The record is checked before any unit is touched.
      --watch: a production line. Each port waits for a unit to answer (its version asked for
      every 100 ms, or every --probe-ms MS from 10 to 60000; nothing written to a port that
      has not answered), provisions it, and waits until it is taken away before it takes the
      next; another unit put in its place (another MAC) is taken at once. Ctrl+C ends it: every
      port is closed and every outcome recorded. A unit whose station stopped during its write
      is redone when it comes back; one that failed in an earlier run is taken again only with
      --retry-failed.
      --all-ports takes every port the port list shows, and follows it as adapters are plugged
      in or out.
      --port also takes usb-serial:SERIAL and usb-path:LOCATION (see ethconf-cli ports).
      A unit that failed for its port, a time-out or an interruption is taken again when it
      is seated again. --stop-after N (default 5, 0: never) takes no more units after N
      failures in a row.
      Outcomes: provisioned, unchanged, mismatch, refused (by the module, or the record could
      not be written), timeout, port, exhausted (no row or address left), invalid,
      interrupted, skipped (failed before), identity (not the unit its MAC names; nothing
      written). --format jsonl prints one JSON object a unit event ({"event": "step" or
      "outcome", "time" (UTC), "port", "mac", ...}) and the totals last. On a terminal a line
      a port and the totals are redrawn in place. Exit status 0 when every unit that came was
      provisioned, 1 when any failed.
)")},
    {TCommandKind::Report,
     Marked(R"(  ethconf-cli report --db URL [--format csv|excel|json] [--out FILE] [--failed]
      [--history]
      Prints the record: one row a unit, its latest attempt, with mac, token, firmware,
      station, port, time, outcome, verified, detail (why it failed) and each value the unit
      was given under its field's name. CSV (the default) for labels and inventory; excel,
      CSV as a Polish Excel opens it (UTF-8 with a byte-order mark, ";"); or one JSON array.
      --out writes the file itself, replaced whole or not at all. --failed keeps the units
      whose latest attempt failed; --history prints every attempt instead.
)")},
    {TCommandKind::Show, Marked(R"(  ethconf-cli show FILE
      Prints a configuration file (.eth or .json) field by field, with warnings for values
      outside the window's limits.
)")},
    {TCommandKind::Convert, Marked(R"(  ethconf-cli convert IN OUT
      Converts between ".eth" and JSON, either way, by the names' extensions, byte for byte.
)")},
    {TCommandKind::Diff, Marked(R"(  ethconf-cli diff A B
      Prints each field in which two configuration files (either kind) differ.
)")},
    {TCommandKind::Get, Marked(R"(  ethconf-cli get FILE FIELD
      Prints one field of a configuration file as the JSON form writes it, e.g.
      "ethconf-cli get site.eth Config.IP".
)")},
    {TCommandKind::Set, Marked(R"(  ethconf-cli set FILE FIELD=VALUE [FIELD=VALUE ...]
      Changes fields of a configuration file in place, with the JSON form's checks, e.g.
      "ethconf-cli set site.eth Config.IP=10.0.0.5 NTP.Port=123". Numbers are written as
      such, addresses and texts as they are, and a text with bytes behind its terminator as
      {"hex": "..."}. A refused value changes nothing.
)")},
};

}  // namespace

// Each part is a text of its own in the catalogue, so a change to one leaves the others'
// translations standing.
std::string UsageText() {
  // Many source lines are wider than the help width, and WrapHelp at the end cuts them, and any
  // translation, to it. Each section ends in a blank line, which starts a paragraph for WrapHelp,
  // so no words are carried from one section into the next.
  std::string text = Tr(
      R"(ethconf-cli: reads, writes and resets Ethernet modules over serial ports, and keeps
their configurations as ".eth" files or JSON text.

)");
  // The heading is a text of its own, so CommandHelpText reuses the same translation.
  text += Tr("Usage:\n");
  // The kind is ignored here: every entry is printed in the table's order, so that order is the
  // order of --help.
  for (const auto& [kind, help] : kCommandHelp) {
    // Each entry ends in a newline and leaves no blank line, so the commands follow one another
    // directly. Their synopses begin with the two spaces and "ethconf-cli " that WrapHelp looks
    // for, which gives a broken synopsis its indent under the first option. Their descriptions,
    // indented six, reflow at that indent.
    text += Tr(help);
  }
  // These two synopses are not in the table, so only the full help shows them and no command's own
  // help does.
  text += Tr(R"(  ethconf-cli help COMMAND, ethconf-cli COMMAND --help
      Prints the help of one command.
  ethconf-cli --version
      Prints the version.

)");
  // Each option is a row: an indent of two, the option, then two or more spaces before its text. A
  // long description therefore wraps under its text column, and the second line of --verbose,
  // indented deeper, is taken as the indent that row's rest continues at.
  text += Tr(R"(Options of every command:
  -q, --quiet    only the outcomes: no progress line and no warnings
  -v, --verbose  also the settings file used, the device or URL behind each port, and where the
                 password of write comes from, on standard error
  -p P           the same as --port P
  -h, --help     the help (of the command, when one is named)
  -V, --version  the version

)");
  // A plain paragraph at indent zero: when a line is too long, its rest is joined to the front of
  // the next line, which may then be broken in turn, so the paragraph reflows downward.
  text += Tr(
      R"(Ports: --port takes "COM 5", "COM5", "5" or a device path, and may be repeated for read, write
and reset: the modules are then handled at the same time and each port's outcome is printed as
soon as that port is done. A module behind a serial device server (ser2net, an industrial box)
is named by a URL: rfc2217://host:port for a Telnet port with RFC 2217, which the tool sets to
115200 8N1 without flow control, or tcp://host:port for a raw TCP port already set so. Both mix
with local ports. Without --port, the variable ETHCONF_PORT names the port. With several
ports, put {port} in the names of --out, --json and --backup (e.g. "conf-{port}.eth"); it
becomes the port's name (COM5). While modules are being handled, a line on standard error
shows the step each port is on, when standard error is a terminal; it is cut to the terminal's
width and follows a resize.

)");
  // "%APPDATA%" names the Windows variable; no text here takes printf's directives.
  text += Tr(
      // xgettext:no-c-format
      R"(Settings: a number reaches the URL the section [Ports] of the window's settings file maps it to
("COM 120=rfc2217://10.0.0.5:4001" makes --port 120 reach that server). The file is the one
the installed window uses, ethconf/ethconf.ini in the user's settings folder ($XDG_CONFIG_HOME,
else ~/.config; %APPDATA% on Windows), unless ethconf-cli lies in a folder outside the system's
program folders that holds an ethconf.ini, as a copy of the window kept there writes it; that
file is taken then. --settings FILE names another, which must exist.

)");
  // The first line here is 94 characters long. Its last space within 79 characters is the one
  // after "with", at index 75, so the line keeps 75 characters and "milliseconds since" is joined
  // to the front of the next line, which goes on the same paragraph at indent zero.
  text += Tr(
      R"(--trace prints every frame sent (>) and received (<) in hex on stderr, with milliseconds since
the start, and each port's opening and closing. The bytes that carry the login password, with
the frame check made from them, show as ** and the line ends in (password masked).

)");
  // The two newlines end the sentence and leave a blank line, the same separation the raw-string
  // sections get from their closing empty line.
  text += Tr("--password-stdin on a terminal does not show the password as it is typed.\n\n");
  // The two adjacent literals form one string, so they are a single text for Tr despite the split
  // in the source.
  text +=
      Tr("Files: an \".eth\" file must hold exactly 332 bytes; a shorter or longer one is "
         "refused.\n\n");
  // The braces here sit in a plain paragraph, so WrapHelp may break inside them; only synopses and
  // lines starting with "[" avoid breaks inside brackets.
  text +=
      Tr(R"(JSON form: {"format": "ethconf-config", "version": 1, "Config": {...}, "REST": {...},
"NTP": {...}, "Period": {...}} with the records' field names. Addresses are dotted quads, ports,
intervals and the sync hour and minute numbers; texts are strings, and a text field with bytes
behind its terminator is {"hex": "..."} with all of its bytes. Every field is checked against
its width and form; a bad one is refused with its name, and nothing is written.

)");
  // Cuts fall only at spaces, so a wrapped code such as port-missing always stays whole.
  text += Tr(
      R"(--format json (read, write, reset) prints each port's outcome as one JSON document on a line
of its own, with a stable "code": ok, refused, timeout, unplugged, port-missing, port-busy,
no-permission, network, port-error, close-error, interrupted, mismatch (--verify), stalled
(no reply completed for a minute) or file (a file could not be written). A write that ended
early adds "written", "unconfirmed" and "notWritten": the records (Config, REST, NTP, Period,
Password) the module took, was sent without an answer, and did not take.

)");
  // Each variable sits at indent two with two spaces before its text, so each is a row. The second
  // line of ETHCONF_REPLY_TICK_MS, indented deeper, sets the indent at which that row's wrapped
  // text continues.
  text += Tr(R"(Environment:
  ETHCONF_PORT      the port of read, write and reset when no --port is given
  ETHCONF_PASSWORD  the password of write when none is given otherwise
  ETHCONF_REPLY_TICK_MS  the reply timer's period, 1 to 1000 ms (1000): five periods without a
                    byte end an operation; for tests against a simulated module

)");
  // Each status is a row with its numbers as the term, so its text wraps under its own column, and
  // the deeper-indented lines below a row carry on that row.
  text += Tr(R"(Exit status:
  0  success (diff: the files are the same)
  1  a module did not answer, refused a write, or returned other values than written
     (diff: the files differ)
  2  usage error (set, get: an unknown field or a refused value)
  3  a port could not be opened (missing device, busy, no permission, server not reached)
  4  a file could not be read or written, or is not a valid configuration
  129, 130, 131, 143  read, write or reset interrupted by SIGHUP, SIGINT, SIGQUIT or SIGTERM,
     also while write waits for its password or configuration: every open port is closed and
     no file is saved; a write under way names the records the module had already taken
With several ports the status is the highest of the ports' statuses.
)");
  // Wrapping runs once over the whole assembled text, after every part is translated, so it sees
  // each row's and each synopsis's following lines when it picks an indent.
  return WrapHelp(text);
}

// Looks the kind up in the same table that --help prints, so a command's own help and its part of
// --help share one translation.
std::string CommandHelpText(TCommandKind kind) {
  for (const auto& [k, help] : kCommandHelp) {
    if (k == kind) {
      // The entry already ends in a newline; the extra one leaves a blank line before the pointer
      // to --help.
      return WrapHelp(Tr("Usage:\n") + Tr(help) + "\n" +
                      Tr("The options every command takes, the ports, files, environment and "
                         "exit statuses: ethconf-cli --help\n"));
    }
  }
  // A kind with no entry in the table gets the full help instead of nothing.
  return UsageText();
}

std::string ShortUsageText() {
  // The adjacent literals make one text for Tr; unlike the usage texts, it ends without a newline.
  return WrapHelp(
      Tr("Usage: ethconf-cli COMMAND [OPTIONS]\n"
         "Commands: ports, read, write, reset, provision, report, show, convert, diff, get,\n"
         "          set, help\n"
         "Try 'ethconf-cli --help', or 'ethconf-cli help COMMAND' for one command."));
}

std::string VersionText() {
  // Not passed through Tr or WrapHelp: the name and version read the same in every language.
  return std::string("ethconf-cli ") + kEthconfVersion + "\n";
}

}  // namespace ethconf::cli

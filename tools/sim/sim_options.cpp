/*
 * Turns the simulator's arguments into a TSimOptions and provides its usage and version texts.
 * Bare flags are looked up in one table and set a boolean; options with a value are looked up in a
 * second table whose parser stores the value or refuses it. A value comes after "=" in a long
 * option or as the next argument. Checks that span several options run only after every argument
 * is taken, and the first problem ends parsing with a one-line error.
 */
#include "tools/sim/sim_options.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>

#include "ethconf_version.h"
#include "protocol/constants.h"

namespace ethconf::sim {
namespace {

// Accepts only a text that is wholly a number within [min, max], such as "12" but not "12x", " 12"
// or an empty text. A leading "+" is also refused, as std::from_chars does. value is written only
// on success.
template <class T>
bool ParseNumber(std::string_view text, T min, T max, T& value) {
  T parsed{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (ec != std::errc{} || end != text.data() + text.size() || parsed < min || parsed > max) {
    return false;
  }
  value = parsed;
  return true;
}

// Adds the id of each comma-separated name to objects, so a second --refuse adds to the first and
// repeated names collapse in the set. A trailing comma ends the list without another name. An
// unknown name fails the whole list. The result is true only when objects holds at least one id
// afterwards.
bool ParseObjectList(std::string_view list, std::set<std::uint8_t>& objects) {
  while (!list.empty()) {
    const auto comma = list.find(',');
    const std::string_view name = list.substr(0, comma);
    const auto id = WritableObjectByName(name);
    if (!id) {
      return false;
    }
    objects.insert(*id);
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
  }
  return !objects.empty();
}

}  // namespace

bool ParseSimOptions(const std::vector<std::string>& args, TSimOptions& options,
                     std::string& error) {
  // An hour in milliseconds; kUnlimited lets a count take any size_t.
  constexpr unsigned long kMaxMs = 3'600'000;
  constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();
  struct TFlag {
    std::string_view name;
    bool* target;
  };
  const TFlag flags[] = {
      {"--help", &options.help},
      {"-h", &options.help},
      {"--version", &options.version},
      {"-V", &options.version},
      {"--trace", &options.trace},
      {"--ack-without-result", &options.behaviour.ackWithoutResult},
      {"--stray", &options.faults.wire.stray},
      {"--bad-fcs", &options.faults.wire.badFcs},
  };
  // Each option with a value: what the value must be, and how it is taken (false: refused).
  struct TValued {
    std::string_view name;
    const char* expected;
    std::function<bool(std::string_view)> take;
  };
  // Builds a parser bound to one microsecond field, taking whole milliseconds, so "250" stores
  // 250000 us.
  const auto milliseconds = [&](std::chrono::microseconds& target) {
    return [&target, kMaxMs](std::string_view v) {
      unsigned long ms = 0;
      if (!ParseNumber(v, 0UL, kMaxMs, ms)) {
        return false;
      }
      target = std::chrono::milliseconds(ms);
      return true;
    };
  };
  // Any size_t is accepted, including 0; the optional is set only once a value parses.
  const auto count = [&](std::optional<std::size_t>& target) {
    return [&target, kUnlimited](std::string_view v) {
      std::size_t n = 0;
      if (!ParseNumber(v, std::size_t{0}, kUnlimited, n)) {
        return false;
      }
      target = n;
      return true;
    };
  };
  const TValued valued[] = {
      {"--port", "a port number from 1 to 65535",
       [&](std::string_view v) { return ParseNumber(v, 1, 65535, options.port); }},
      {"--state", "a file name",
       [&](std::string_view v) {
         // The text is stored even when empty, but an empty name is still refused.
         options.stateFile = v;
         return !v.empty();
       }},
      {"--turnaround-ms", "a number of milliseconds up to an hour",
       milliseconds(options.timing.turnaround)},
      {"--baud", "a rate in bit/s",
       [&](std::string_view v) { return ParseNumber(v, 1U, 100'000'000U, options.timing.baud); }},
      {"--chunk", "a number of bytes from 1 up",
       [&](std::string_view v) {
         return ParseNumber(v, std::size_t{1}, std::size_t{65535}, options.timing.chunk);
       }},
      {"--gap-ms", "a number of milliseconds up to an hour", milliseconds(options.timing.gap)},
      {"--deliver-ms", "a number of milliseconds up to an hour",
       milliseconds(options.timing.delivery)},
      {"--refuse", "a list of config,rest,ntp,period,password,factory",
       [&](std::string_view v) { return ParseObjectList(v, options.behaviour.refuse); }},
      {"--store-differently", "one of config,rest,ntp,period,password",
       [&](std::string_view v) {
         // A separate set holds the single name, so exactly one writable object passes; "factory"
         // is refused here although --refuse allows it.
         std::set<std::uint8_t> one;
         if (!ParseObjectList(v, one) || one.size() != 1 || one.contains(ObjFactorySettings)) {
           return false;
         }
         options.behaviour.storeDifferently = *one.begin();
         return true;
       }},
      {"--silent-after", "a number of replies", count(options.faults.silentAfter)},
      {"--units", "a number of units from 1 to 65535",
       [&](std::string_view v) { return ParseNumber(v, 1, 65535, options.units.count); }},
      {"--first-unit", "a unit number from 1 to 65535",
       [&](std::string_view v) { return ParseNumber(v, 1, 65535, options.units.first); }},
      {"--unit-gap-ms", "a number of milliseconds up to an hour",
       [&](std::string_view v) {
         // units.gap is held in milliseconds, not microseconds, so the milliseconds helper cannot
         // bind to it; the range is the same.
         unsigned long ms = 0;
         if (!ParseNumber(v, 0UL, kMaxMs, ms)) {
           return false;
         }
         options.units.gap = std::chrono::milliseconds(ms);
         return true;
       }},
      {"--hangup-after-bytes", "a number of bytes", count(options.faults.hangUpAfterBytes)},
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::optional<std::string_view> value;
    // Only arguments beginning with "--" are split at "=": "--port=5000" gives "--port" and
    // "5000", while "-h=1" stays whole and is then unknown.
    if (const auto equals = arg.find('='); arg.starts_with("--") && equals != arg.npos) {
      value = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
    }
    const auto flag = std::find_if(std::begin(flags), std::end(flags),
                                   [&](const TFlag& f) { return f.name == arg; });
    if (flag != std::end(flags)) {
      // A flag written with a value, as in "--trace=1", is refused rather than ignored.
      if (value) {
        error = std::string(arg) + " takes no value";
        return false;
      }
      *flag->target = true;
      continue;
    }
    const auto option = std::find_if(std::begin(valued), std::end(valued),
                                     [&](const TValued& o) { return o.name == arg; });
    if (option == std::end(valued)) {
      error = "unknown option " + std::string(arg);
      return false;
    }
    if (!value) {
      // A separate value is always the next argument, so "--port --trace" offers "--trace" as the
      // port and fails there, with --trace left unset.
      if (i + 1 >= args.size()) {
        error = std::string(arg) + " needs a value";
        return false;
      }
      // The index is advanced so the value is not parsed again as an option.
      value = args[++i];
    }
    // The message quotes the value, for example: --port: "0" is not a port number from 1 to 65535.
    if (!option->take(*value)) {
      error = std::string(arg) + ": \"" + std::string(*value) + "\" is not " + option->expected;
      return false;
    }
  }
  // Units are numbered first through first + count - 1, so that range must end at 65535 or below.
  // For example, first 65000 with 600 units reaches 65599 and is refused. With the default count
  // of 0, any first unit passes.
  if (options.units.first + options.units.count > 65536) {
    error = "--first-unit and --units go past unit 65535";
    return false;
  }
  // A pause between pieces only applies when replies are cut into pieces, so a gap with a chunk of
  // 0 is refused.
  if (options.timing.gap.count() > 0 && options.timing.chunk == 0) {
    error = "--gap-ms needs --chunk";
    return false;
  }
  return true;
}

// The raw string is printed as it stands, so its line breaks and spacing are the help layout.
std::string SimUsage() {
  return R"(Usage: ethconf-sim [options]

Simulates the Ethernet module on a pseudo-terminal and gives it a port number: the link COM<n>
in the port folder ($XDG_RUNTIME_DIR/ethconf/ports/, or /tmp/ethconf-<uid>/ports/). Prints
"COM<n> <device>" on standard output once the port is ready, and serves until interrupted
(SIGINT, SIGTERM); the link is removed on exit.

  --port N                 use port number N (default: the first free one from 100 up)
  --state FILE             load the module's records from FILE (when it exists) and save every
                           change to it
  --trace                  print every frame, readably, on standard error
  --help                   show this text
  --version, -V            print the version

Timing:
  --turnaround-ms MS       wait MS ms between a request and its reply
  --baud B                 pace the line at B bit/s (10 bits a byte), the request included
  --chunk BYTES            send replies in pieces of BYTES bytes
  --gap-ms MS              pause MS ms between pieces (needs --chunk)
  --deliver-ms MS          hand what has arrived to the host every MS ms, as a USB adapter does

A production line (a station's tests):
  --units N                present N units one after another, each with a MAC and token of its
                           own (MAC 02:7D:45:54:hh:ll and token UNIT<12 digits>, numbered from
                           --first-unit, default 1) and the factory settings; a unit leaves once
                           it has answered a token read after a whole write (the password its
                           last step), or its third token read otherwise
  --first-unit K           the number of the first unit
  --unit-gap-ms MS         how long the port stays silent between two units (default 300)

Faults:
  --refuse LIST            refuse writes of the listed objects with result 0; LIST is a comma-
                           separated choice of config,rest,ntp,period,password,factory
  --ack-without-result     acknowledge writes and the factory reset without a result byte, and
                           store nothing
  --store-differently OBJ  acknowledge writes of OBJ but store them with the first byte altered
  --silent-after K         answer K requests, then none
  --stray                  send two bytes that belong to no frame ahead of every reply
  --bad-fcs                send every reply with a wrong checksum
  --hangup-after-bytes N   hang up the line after N reply bytes and exit
)";
}

// The version text ends with a line end, so it can be written out without adding one.
std::string SimVersionText() {
  return std::string("ethconf-sim ") + kEthconfVersion + "\n";
}

}  // namespace ethconf::sim

// The station's manifest (CSV with per-unit values), MACs in the forms people write them, the
// address range, and what the station shows of each unit.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>

#include "tools/cli/messages.h"
#include "tools/cli/station/station_view.h"
#include "tools/cli/station/unit_manifest.h"

namespace ethconf::station {
namespace {

// Each of the three spellings must parse to the same six bytes, and MacText writes them back in
// upper case with colons. So the dashed, lower-case form comes back as "02:7D:45:54:7E:0A".
TEST(StationManifest, MacsAreReadInAnyCaseWithColonsDashesOrNothing) {
  const TMacAddress expected{0x02, 0x7D, 0x45, 0x54, 0x7E, 0x0A};
  for (const char* text : {"02:7D:45:54:7E:0A", "02-7d-45-54-7e-0a", "027d45547e0a"}) {
    const auto mac = ParseMac(text);
    ASSERT_TRUE(mac) << text;
    EXPECT_EQ(*mac, expected) << text;
  }
  EXPECT_EQ(MacText(expected), "02:7D:45:54:7E:0A");
  // These are refused: an empty text, five groups, seven groups, a non-hex digit, a one-digit last
  // group, and a leading space. A leading space is refused because parsing does not trim.
  for (const char* text : {"", "02:7D:45:54:7E", "02:7D:45:54:7E:0A:00", "02:7D:45:54:7E:0G",
                           "02:7D:45:54:7E:0", " 02:7D:45:54:7E:0A"}) {
    EXPECT_FALSE(ParseMac(text)) << text;
  }
}

TEST(StationManifest, RowsKeepTheirValuesTheirMacAndTheirLine) {
  // The input mixes CRLF and LF line ends and has a blank third line. It also has a quoted comma
  // and doubled quotes, which read as one quote. The third row's Config.IP cell is empty.
  const TUnitManifest clean = ParseUnitManifest(
      "MAC,Config.IP,REST.Key\r\n"
      "02-7d-45-54-00-0a,10.0.0.5,\"key, with comma\"\r\n"
      "\r\n"
      ",10.0.0.6,\"say \"\"hi\"\"\"\n"
      ",,plain",
      "units.csv");
  // The blank line gives no row, so five lines make a header and three rows.
  ASSERT_EQ(clean.rows.size(), 3U);
  EXPECT_EQ(clean.rows[0].mac, "02:7D:45:54:00:0A");
  EXPECT_EQ(clean.rows[0].assignments,
            (std::vector<std::string>{"Config.IP=10.0.0.5", "REST.Key=key, with comma"}));
  // This row has no MAC, so it is found by its key. Here the key is the row's first assignment.
  EXPECT_EQ(clean.rows[1].key, "Config.IP=10.0.0.6");
  EXPECT_EQ(clean.rows[1].assignments,
            (std::vector<std::string>{"Config.IP=10.0.0.6", "REST.Key=say \"hi\""}));
  EXPECT_EQ(clean.rows[1].address, "10.0.0.6");
  EXPECT_EQ(clean.rows[2].assignments, (std::vector<std::string>{"REST.Key=plain"}));
  // An empty cell gives no assignment, and with no Config.IP value the row has no address.
  EXPECT_FALSE(clean.rows[2].address);
  ASSERT_EQ(clean.free.size(), 2U);
  EXPECT_EQ(clean.free[0]->line, 4);
  // byMac is keyed by the normalised form, so the dashed lower-case MAC from the file is found in
  // colon upper-case form.
  EXPECT_EQ(clean.byMac.at("02:7D:45:54:00:0A")->line, 2);
  EXPECT_EQ(clean.byKey.at("REST.Key=plain")->assignments.front(), "REST.Key=plain");
}

// A spreadsheet's export starts with a byte-order mark, which is no part of the first column.
TEST(StationManifest, AFileFromASpreadsheetIsReadWithItsByteOrderMark) {
  const std::string path = ::testing::TempDir() + "/units-bom.csv";
  // The file is written in binary so the mark and the CRLF reach the loader byte for byte. The MAC
  // must still be found in column one, so the mark is dropped before the header is matched.
  std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBFMAC,REST.Key\r\n027D45540001,k\r\n";
  const TUnitManifest manifest = LoadUnitManifest(path);
  ASSERT_EQ(manifest.rows.size(), 1U);
  EXPECT_EQ(manifest.rows[0].mac, "02:7D:45:54:00:01");
  std::remove(path.c_str());
}

// Each case is matched by a substring of the message, so a case can name just the start of it,
// such as "the MAC".
TEST(StationManifest, ManifestsThatCannotBeUsedAreRefusedWithTheirLine) {
  cli::UseCatalogue({});
  struct TCase {
    const char* text;
    const char* says;
  } cases[] = {
      {"MAC,Config.Nothing\n,1\n", "line 1, column 2: unknown column Config.Nothing"},
      {"MAC,MAC\n", "line 1, column 2: the column MAC is named twice"},
      {"MAC;Config.IP;REST.Key;MAC\n", "line 1, column 4: the column MAC is named twice"},
      {"MAC,REST.Key\nxx,k\n", "line 2, column 1: xx is no MAC address"},
      {"MAC,REST.Key\n02:00:00:00:00:01,a\n02-00-00-00-00-01,b\n", "line 3, column 1: the MAC"},
      {"Config.IP\n10.0.0.1\n10.0.0.1\n",
       "line 3, column 1: the address 10.0.0.1 is given to two units"},
      {"MAC,REST.Key\n,a,b\n", "line 2, column 3: more values than the 2 columns"},
      {"MAC,REST.Key,Config.IP\n,a\n", "line 2, column 3: 2 values for 3 columns"},
      {"REST.Key\n\"open\n", "line 2: a quoted value is not closed"},
      // Every value by set's rules, before any unit takes its row.
      {"MAC,Config.IP\n,10.20.0.300\n", "line 2, column 2: Config.IP"},
      {"MAC;REST.Key;REST.Port1\r\n;k;70000\r\n", "line 2, column 3: REST.Port1"},
      {"REST.Key,Period.DataInterval\nk,5\nk,-1\n", "line 3, column 2: Period.DataInterval"},
      {"REST.Key,NTP.SyncHour\nk,25\n", "line 2, column 2: synchronisation time 25:00"},
      {"Config.Port,Config.DHCP\n1,x\n", "line 2, column 2: Config.DHCP"},
  };
  // ADD_FAILURE records a failure without leaving the loop, so every case still runs when one
  // manifest is wrongly taken.
  for (const TCase& c : cases) {
    try {
      ParseUnitManifest(c.text, "units.csv");
      ADD_FAILURE() << c.text << " was taken";
    } catch (const TManifestError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      // rfind with position 0 is a prefix test: every refusal must begin with the file name passed
      // to ParseUnitManifest.
      EXPECT_EQ(std::string(e.what()).rfind("units.csv: ", 0), 0U) << e.what();
    }
  }
}

// The separator as the header line shows it, line ends of either kind, a byte-order mark, and
// the empty rows a spreadsheet leaves at the end of its export.
TEST(StationManifest, ASpreadsheetsExportIsReadAsItWasMeant) {
  // Four cases check the separator, trailing rows and the encoding note. With ";" in the header,
  // "a,b" stays one value and the ";;" rows are empty and dropped. A row of only a comma and
  // spaces is dropped too. Bytes that are not valid UTF-8 are read as Windows-1250 and noted once.
  cli::UseCatalogue({});
  struct TCase {
    const char* name;
    std::string bytes;
    std::vector<std::vector<std::string>> rows;
    bool converted;
  } cases[] = {
      {"Polish Excel",
       "MAC;Config.IP;REST.Key\r\n027D45540001;10.20.0.10;a,b\r\n;10.20.0.11;c\r\n;;\r\n;;\r\n",
       {{"Config.IP=10.20.0.10", "REST.Key=a,b"}, {"Config.IP=10.20.0.11", "REST.Key=c"}},
       false},
      {"commas, trailing rows",
       "Config.IP,REST.Key\n10.0.0.5,\"x;y\"\n,\n , \n\n",
       {{"Config.IP=10.0.0.5", "REST.Key=x;y"}},
       false},
      {"UTF-8 with a mark",
       "\xEF\xBB\xBFREST.Key\r\nZa\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87\r\n",
       {{"REST.Key=Zażółć"}},
       false},
      {"Windows-1250",
       "REST.Key;Config.IP\r\nZa\xBF\xF3\xB3\xE6 \x8C\xB9;10.0.0.9\r\n",
       {{"REST.Key=Zażółć Śą", "Config.IP=10.0.0.9"}},
       true},
      {"only a header", "MAC;REST.Key\r\n;\r\n", {}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TUnitManifest manifest = ParseUnitManifest(c.bytes, "units.csv");
    std::vector<std::vector<std::string>> rows;
    for (const TManifestRow& row : manifest.rows) {
      rows.push_back(row.assignments);
    }
    EXPECT_EQ(rows, c.rows);
    // Notes must be empty unless the text was converted, and exactly one note when it was.
    ASSERT_EQ(manifest.notes.size(), c.converted ? 1U : 0U);
    if (c.converted) {
      EXPECT_NE(manifest.notes[0].find("units.csv: not UTF-8: read as Windows-1250"),
                std::string::npos)
          << manifest.notes[0];
    }
  }
}

// Whatever bytes a value holds, the manifest is taken or refused as a manifest; what it gives a
// unit is UTF-8 that the record's JSON takes.
TEST(StationManifest, NoByteOfAValueEndsTheLoadOtherwiseThanAsARefusal) {
  // Every byte value is put between "k" and "z" of a single value. A newline, for example, splits
  // it into a second row, which must still load or be refused.
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const std::string text = std::string("REST.Key\nk") + static_cast<char>(byte) + "z\n";
    try {
      const TUnitManifest manifest = ParseUnitManifest(text, "units.csv");
      for (const TManifestRow& row : manifest.rows) {
        for (const std::string& assignment : row.assignments) {
          // dump must not throw, so each value the manifest keeps must be UTF-8 that the JSON
          // output accepts.
          EXPECT_NO_THROW(cli::TJsonOutput(assignment).dump()) << assignment;
        }
      }
    } catch (const TManifestError&) {
      // Refused as a manifest, with its line: what a user can act on.
    }
  }
}

// A file too large, a line with more values than columns, and more rows than a manifest holds
// are refused as they are met: a line of millions of separators is never split further.
TEST(StationManifest, AManifestBeyondItsBoundsIsRefusedWhileItIsRead) {
  cli::UseCatalogue({});
  // The commas stay under the byte limit, so the row check must refuse the line. Refusal comes at
  // column 3, the first value past the two columns, rather than after splitting the whole line.
  const std::string commas = "REST.Key,Config.IP\n" + std::string(kMaxManifestBytes - 32, ',');
  try {
    ParseUnitManifest(commas, "units.csv");
    ADD_FAILURE() << "a line of commas was taken";
  } catch (const TManifestError& e) {
    EXPECT_NE(std::string(e.what()).find("line 2, column 3: more values than the 2 columns"),
              std::string::npos)
        << e.what();
  }
  std::string rows = "REST.Key\n";
  // The loop runs kMaxManifestRows + 1 times, one row more than the limit.
  for (std::size_t i = 0; i <= kMaxManifestRows; ++i) {
    rows += "k\n";
  }
  try {
    ParseUnitManifest(rows, "units.csv");
    ADD_FAILURE() << "more rows than a manifest holds were taken";
  } catch (const TManifestError& e) {
    EXPECT_NE(
        std::string(e.what()).find("line " + std::to_string(kMaxManifestRows + 2) + ": more than"),
        std::string::npos)
        << e.what();
  }
  const std::string path = ::testing::TempDir() + "/units-large.csv";
  // The header plus kMaxManifestBytes newlines exceeds the byte limit, so LoadUnitManifest must
  // refuse the file by its size.
  std::ofstream(path, std::ios::binary) << "REST.Key\n" << std::string(kMaxManifestBytes, '\n');
  try {
    LoadUnitManifest(path);
    ADD_FAILURE() << "a file larger than a manifest was taken";
  } catch (const TManifestError& e) {
    EXPECT_NE(std::string(e.what()).find("larger than a manifest may be (4 MiB)"),
              std::string::npos)
        << e.what();
  }
  std::remove(path.c_str());
}

TEST(StationManifest, AnAddressRangeGivesOnlyAddressesTheSitesNetworkCanUse) {
  cli::UseCatalogue({});
  const auto site = [](TIpv4 mask, TIpv4 gateway) {
    TEthConfig config;
    config.IP = {10, 0, 0, 99};
    config.Mask = mask;
    config.Gateway = gateway;
    return config;
  };
  const TEthConfig slash24 = site({255, 255, 255, 0}, {10, 0, 0, 1});
  struct TCase {
    const char* range;
    TEthConfig site;
    std::vector<std::string> addresses;
    std::vector<std::string> skipped;  // "first-last: why"
  } cases[] = {
      {"10.0.0.0-10.0.0.3",
       slash24,
       {"10.0.0.2", "10.0.0.3"},
       {"10.0.0.0-10.0.0.0: the network's own address", "10.0.0.1-10.0.0.1: the site's gateway"}},
      {"10.0.0.253-10.0.1.2",
       slash24,
       {"10.0.0.253", "10.0.0.254"},
       {"10.0.0.255-10.0.0.255: the network's broadcast address",
        "10.0.1.0-10.0.1.2: outside the site's network 10.0.0.0/24"}},
      {"10.0.0.7-10.0.0.7", slash24, {"10.0.0.7"}, {}},
      // No gateway: the network is the profile's own address's.
      {"10.0.0.126-10.0.0.129",
       site({255, 255, 255, 128}, {0, 0, 0, 0}),
       {"10.0.0.126"},
       {"10.0.0.127-10.0.0.127: the network's broadcast address",
        "10.0.0.128-10.0.0.129: outside the site's network 10.0.0.0/25"}},
      // No mask: no network to check but the gateway.
      {"10.0.0.0-10.0.0.2",
       site({0, 0, 0, 0}, {10, 0, 0, 1}),
       {"10.0.0.0", "10.0.0.2"},
       {"10.0.0.1-10.0.0.1: the site's gateway"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.range);
    const TAddressRange range = ParseAddressRange(c.range, c.site);
    EXPECT_EQ(range.addresses, c.addresses);
    std::vector<std::string> skipped;
    for (const TSkippedAddresses& run : range.skipped) {
      skipped.push_back(run.first + "-" + run.last + ": " + run.why);
    }
    EXPECT_EQ(skipped, c.skipped);
  }
  // Refused cases include a reversed range, a range with no dash, an octet of 256, and text that
  // is no address. Two ranges leave no usable address: one lies wholly outside the network, and
  // one holds only the broadcast.
  for (const char* text :
       {"10.0.0.9-10.0.0.1", "10.0.0.1", "10.0.0.256-10.0.1.1", "10.0.0.1-10.2.0.1", "a-b",
        "10.0.0.1-", "10.0.1.5-10.0.1.9", "10.0.0.255-10.0.0.255"}) {
    EXPECT_THROW(ParseAddressRange(text, slash24), TManifestError) << text;
  }
  EXPECT_THROW(ParseAddressRange("10.0.0.5-10.0.0.9", site({255, 0, 255, 0}, {10, 0, 0, 1})),
               TManifestError);
}

TEST(StationView, TheLiveBlockHasALineAPortAndTheTotals) {
  cli::UseCatalogue({});
  TUnitEvent writing;
  writing.port = "COM 5";
  writing.mac = "02:7D:45:54:00:01";
  writing.step = TUnitStep::Writing;
  writing.elapsed = std::chrono::milliseconds(1234);
  TUnitEvent waiting;
  waiting.port = "usb-serial:A10K3Q7Z";
  // The second list pairs each event with its port's last outcome, so only COM 5 shows "last:
  // mismatch". The 1234 ms elapsed are shown as "1.2 s".
  EXPECT_EQ(
      LiveLines({writing, waiting}, {TUnitCode::Mismatch, std::nullopt}, TBatchTotals{7, 1, 12}),
      (std::vector<std::string>{
          "COM 5  02:7D:45:54:00:01  writing  1.2 s  last: mismatch",
          "usb-serial:A10K3Q7Z  -----------------  waiting for a unit",
          "done 7, failed 1, left 12",
      }));
  // With no count left given, the totals line leaves out "left".
  EXPECT_EQ(LiveLines({}, {}, TBatchTotals{0, 0, std::nullopt}).back(), "done 0, failed 0");
}

// What a module sends (its token, a text it stored) reaches the terminal written out, never as
// control codes; the JSON lines carry it escaped.
TEST(StationView, AUnitsOwnTextsCannotSteerTheTerminal) {
  cli::UseCatalogue({});
  TUnitEvent event;
  event.port = "COM 5";
  event.mac = "02:7D:45:54:00:01";
  // "\x1b[2J" is a terminal clear-screen sequence, and the values and detail carry an OSC title
  // sequence ended by BEL.
  event.token = "T\x1b[2J";
  event.step = TUnitStep::Done;
  event.outcome = TUnitCode::Mismatch;
  event.values = R"({"REST.Key":"k\u001b]0;x\u0007"})";
  event.detail = "REST.Key: wrote \"k\x1b]0;x\x07\"";
  const std::string line = OutcomeLine(event);
  EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
  EXPECT_EQ(line.find('\x07'), std::string::npos) << line;
  // The outcome line shows values as Key=value in parentheses, with each control byte written as
  // \x and two upper-case hex digits.
  EXPECT_NE(line.find("02:7D:45:54:00:01 mismatch (REST.Key=k\\x1B]0;x\\x07)"), std::string::npos)
      << line;
  const std::string json = EventJson(event);
  EXPECT_EQ(json.find('\x1b'), std::string::npos) << json;
  // Parsing the JSON back must restore the raw bytes: they are escaped in the text, not removed.
  const auto parsed = cli::TJsonOutput::parse(json);
  EXPECT_EQ(parsed["token"], "T\x1b[2J");
  EXPECT_EQ(parsed["outcome"], "mismatch");
  EXPECT_EQ(parsed["ok"], false);
  EXPECT_EQ(parsed["values"]["REST.Key"], "k\x1b]0;x\x07");
}

// Each JSON line says when it happened, in UTC as the record writes its times.
TEST(StationView, EveryJsonLineCarriesItsUtcTime) {
  TUnitEvent event;
  event.port = "COM 5";
  // The time must be present both before a unit has an outcome and after.
  for (const bool done : {false, true}) {
    event.outcome = done ? std::optional<TUnitCode>(TUnitCode::Provisioned) : std::nullopt;
    const auto parsed = cli::TJsonOutput::parse(EventJson(event));
    ASSERT_TRUE(parsed["time"].is_string()) << parsed.dump();
    const std::string time = parsed["time"];
    // The format is ISO 8601 with millisecond precision and a trailing Z.
    EXPECT_TRUE(std::regex_match(time, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
        << time;
  }
}

}  // namespace
}  // namespace ethconf::station

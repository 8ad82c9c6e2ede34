// The station's manifest (CSV with per-unit values), MACs in the forms people write them, the
// address range, and the report's CSV as a spreadsheet reads it.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "tools/cli/messages.h"
#include "tools/cli/report_command.h"
#include "tools/cli/station/station_view.h"
#include "tools/cli/station/unit_manifest.h"

namespace ethconf::station {
namespace {

TEST(StationManifest, MacsAreReadInAnyCaseWithColonsDashesOrNothing) {
  const TMacAddress expected{0x02, 0x7D, 0x45, 0x54, 0x7E, 0x0A};
  for (const char* text : {"02:7D:45:54:7E:0A", "02-7d-45-54-7e-0a", "027d45547e0a"}) {
    const auto mac = ParseMac(text);
    ASSERT_TRUE(mac) << text;
    EXPECT_EQ(*mac, expected) << text;
  }
  EXPECT_EQ(MacText(expected), "02:7D:45:54:7E:0A");
  for (const char* text : {"", "02:7D:45:54:7E", "02:7D:45:54:7E:0A:00", "02:7D:45:54:7E:0G",
                           "02:7D:45:54:7E:0", " 02:7D:45:54:7E:0A"}) {
    EXPECT_FALSE(ParseMac(text)) << text;
  }
}

TEST(StationManifest, RowsKeepTheirValuesTheirMacAndTheirLine) {
  const TUnitManifest clean = ParseUnitManifest(
      "MAC,Config.IP,REST.Key\r\n"
      "02-7d-45-54-00-0a,10.0.0.5,\"key, with comma\"\r\n"
      "\r\n"
      ",10.0.0.6,\"say \"\"hi\"\"\"\n"
      ",,plain",
      "units.csv");
  ASSERT_EQ(clean.rows.size(), 3U);
  EXPECT_EQ(clean.rows[0].mac, "02:7D:45:54:00:0A");
  EXPECT_EQ(clean.rows[0].assignments,
            (std::vector<std::string>{"Config.IP=10.0.0.5", "REST.Key=key, with comma"}));
  EXPECT_EQ(clean.rows[1].key, "Config.IP=10.0.0.6");
  EXPECT_EQ(clean.rows[1].assignments,
            (std::vector<std::string>{"Config.IP=10.0.0.6", "REST.Key=say \"hi\""}));
  EXPECT_EQ(clean.rows[1].address, "10.0.0.6");
  EXPECT_EQ(clean.rows[2].assignments, (std::vector<std::string>{"REST.Key=plain"}));
  EXPECT_FALSE(clean.rows[2].address);
  ASSERT_EQ(clean.free.size(), 2U);
  EXPECT_EQ(clean.free[0]->line, 4);
  EXPECT_EQ(clean.byMac.at("02:7D:45:54:00:0A")->line, 2);
  EXPECT_EQ(clean.byKey.at("REST.Key=plain")->assignments.front(), "REST.Key=plain");
}

// A spreadsheet's export starts with a byte-order mark, which is no part of the first column.
TEST(StationManifest, AFileFromASpreadsheetIsReadWithItsByteOrderMark) {
  const std::string path = ::testing::TempDir() + "/units-bom.csv";
  std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBFMAC,REST.Key\r\n027D45540001,k\r\n";
  const TUnitManifest manifest = LoadUnitManifest(path);
  ASSERT_EQ(manifest.rows.size(), 1U);
  EXPECT_EQ(manifest.rows[0].mac, "02:7D:45:54:00:01");
  std::remove(path.c_str());
}

TEST(StationManifest, ManifestsThatCannotBeUsedAreRefusedWithTheirLine) {
  cli::UseCatalogue({});
  struct TCase {
    const char* text;
    const char* says;
  } cases[] = {
      {"MAC,Config.Nothing\n,1\n", "line 1: unknown column Config.Nothing"},
      {"MAC,MAC\n", "named twice"},
      {"MAC,REST.Key\nxx,k\n", "line 2: xx is no MAC address"},
      {"MAC,REST.Key\n02:00:00:00:00:01,a\n02-00-00-00-00-01,b\n", "line 3: the MAC"},
      {"Config.IP\n10.0.0.1\n10.0.0.1\n", "line 3: the address 10.0.0.1 is given to two units"},
      {"MAC,REST.Key\n,a,b\n", "line 2: 3 values for 2 columns"},
      {"REST.Key\n\"open\n", "line 2: a quoted value is not closed"},
  };
  for (const TCase& c : cases) {
    try {
      ParseUnitManifest(c.text, "units.csv");
      ADD_FAILURE() << c.text << " was taken";
    } catch (const TManifestError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("units.csv: ", 0), 0U) << e.what();
    }
  }
}

TEST(StationManifest, AnAddressRangeIsEveryAddressInOrder) {
  EXPECT_EQ(ParseAddressRange("10.0.0.254-10.0.1.1"),
            (std::vector<std::string>{"10.0.0.254", "10.0.0.255", "10.0.1.0", "10.0.1.1"}));
  EXPECT_EQ(ParseAddressRange("10.0.0.7-10.0.0.7"), (std::vector<std::string>{"10.0.0.7"}));
  for (const char* text : {"10.0.0.9-10.0.0.1", "10.0.0.1", "10.0.0.256-10.0.1.1",
                           "10.0.0.1-10.2.0.1", "a-b", "10.0.0.1-"}) {
    EXPECT_THROW(ParseAddressRange(text), TManifestError) << text;
  }
}

TEST(StationReport, TheCsvReadsBackAsTheRecordHoldsIt) {
  const std::vector<TAttemptRow> rows = {
      {"02:7D:45:54:00:01", "=HYPERLINK(\"x\")", "2.7", "line, 3", "COM 5", "2026-12-13T08:00:00Z",
       "provisioned", true, R"({"Config.IP":"10.0.0.10","Config.DHCP":0})"},
      {"02:7D:45:54:00:02", "T2", "2.7", "A", "COM 6", "t", "mismatch", false,
       R"({"REST.Key":"k"})"},
  };
  EXPECT_EQ(
      cli::ReportCsv(rows),
      "mac,token,firmware,station,port,time,outcome,verified,Config.IP,Config.DHCP,REST.Key\r\n"
      "02:7D:45:54:00:01,\"'=HYPERLINK(\"\"x\"\")\",2.7,\"line, 3\",COM 5,"
      "2026-12-13T08:00:00Z,provisioned,true,10.0.0.10,0,\r\n"
      "02:7D:45:54:00:02,T2,2.7,A,COM 6,t,mismatch,false,,,k\r\n");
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
  EXPECT_EQ(
      LiveLines({writing, waiting}, {TUnitCode::Mismatch, std::nullopt}, TBatchTotals{7, 1, 12}),
      (std::vector<std::string>{
          "COM 5  02:7D:45:54:00:01  writing  1.2 s  last: mismatch",
          "usb-serial:A10K3Q7Z  -----------------  waiting for a unit",
          "done 7, failed 1, left 12",
      }));
  EXPECT_EQ(LiveLines({}, {}, TBatchTotals{0, 0, std::nullopt}).back(), "done 0, failed 0");
}

// What a module sends (its token, a text it stored) reaches the terminal written out, never as
// control codes; the JSON lines carry it escaped.
TEST(StationView, AUnitsOwnTextsCannotSteerTheTerminal) {
  cli::UseCatalogue({});
  TUnitEvent event;
  event.port = "COM 5";
  event.mac = "02:7D:45:54:00:01";
  event.token = "T\x1b[2J";
  event.step = TUnitStep::Done;
  event.outcome = TUnitCode::Mismatch;
  event.values = R"({"REST.Key":"k\u001b]0;x\u0007"})";
  event.detail = "REST.Key: wrote \"k\x1b]0;x\x07\"";
  const std::string line = OutcomeLine(event);
  EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
  EXPECT_EQ(line.find('\x07'), std::string::npos) << line;
  EXPECT_NE(line.find("02:7D:45:54:00:01 mismatch (REST.Key=k\\x1B]0;x\\x07)"), std::string::npos)
      << line;
  const std::string json = EventJson(event);
  EXPECT_EQ(json.find('\x1b'), std::string::npos) << json;
  const auto parsed = cli::TJsonOutput::parse(json);
  EXPECT_EQ(parsed["token"], "T\x1b[2J");
  EXPECT_EQ(parsed["outcome"], "mismatch");
  EXPECT_EQ(parsed["ok"], false);
  EXPECT_EQ(parsed["values"]["REST.Key"], "k\x1b]0;x\x07");
}

}  // namespace
}  // namespace ethconf::station

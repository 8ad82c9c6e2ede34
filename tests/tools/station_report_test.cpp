// The station's report as a spreadsheet opens it: its cells, its bytes, and the file it writes.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/cli/messages.h"
#include "tools/cli/report_command.h"
#include "tools/cli/station/station_database.h"

namespace ethconf::cli {
namespace {

using station::TAttemptRow;

TEST(StationReport, TheCsvReadsBackAsTheRecordHoldsIt) {
  const std::vector<TAttemptRow> rows = {
      {"02:7D:45:54:00:01", "=HYPERLINK(\"x\")", "02.07", "line, 3", "COM 5",
       "2026-12-13T08:00:00Z", "provisioned", true, R"({"Config.IP":"10.0.0.10","Config.DHCP":0})",
       ""},
      {"02:7D:45:54:00:02", "T2", "02.07", "A", "COM 6", "t", "mismatch", false,
       R"({"REST.Key":"k"})", "REST.Key: wrote \"k\", the module returned \"j\""},
  };
  EXPECT_EQ(ReportTable(rows, TReportTable::Csv),
            "mac,token,firmware,station,port,time,outcome,verified,detail,Config.IP,"
            "Config.DHCP,REST.Key\r\n"
            "02:7D:45:54:00:01,\"'=HYPERLINK(\"\"x\"\")\",02.07,\"line, 3\",COM 5,"
            "2026-12-13T08:00:00Z,provisioned,true,,10.0.0.10,0,\r\n"
            "02:7D:45:54:00:02,T2,02.07,A,COM 6,t,mismatch,false,\"REST.Key: wrote \"\"k\"\", "
            "the module returned \"\"j\"\"\",,,k\r\n");
}

// What Polish Excel opens in columns: UTF-8 with its byte-order mark, ";" between cells and CRLF
// once at the end of each line, whatever line ends the cells held.
TEST(StationReport, TheExcelTableIsWhatPolishExcelOpensInColumns) {
  const std::vector<TAttemptRow> rows = {
      {"02:7D:45:54:00:01", "Żółw;1", "02.07", "stacja-łódź", "COM 5", "t", "timeout", false,
       R"({"REST.Key":"a,b"})", "moduł przestał odpowiadać\r\npo 3 s"},
  };
  const std::string table = ReportTable(rows, TReportTable::Excel);
  EXPECT_EQ(table,
            "\xEF\xBB\xBFmac;token;firmware;station;port;time;outcome;verified;detail;REST.Key\r\n"
            "02:7D:45:54:00:01;\"Żółw;1\";02.07;stacja-łódź;COM 5;t;timeout;false;"
            "moduł przestał odpowiadać\\x0D\\x0Apo 3 s;a,b\r\n");
  EXPECT_EQ(table.find("\r\r"), std::string::npos);
}

// A cell a spreadsheet would take as a formula is shown as text, and a control character is
// written out as the tool shows it on a terminal: a module's token can neither compute nor
// steer a terminal that shows the report.
TEST(StationReport, NoCellIsAFormulaOrAControlCode) {
  const struct {
    std::string token;
    std::string cell;
  } cases[] = {
      {"=1+2", "'=1+2"},
      {"+1", "'+1"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "\\x09x"},
      {"\rx", "\\x0Dx"},
      {"\x1B]0;owned\x07\x1B[2J", "\\x1B]0;owned\\x07\\x1B[2J"},
      {std::string("T\0K", 3), "T\\x00K"},
      {"\xC2\x9B"
       "31m",
       "\\u009B31m"},
      {"plain-token", "plain-token"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    TAttemptRow row;
    row.token = c.token;
    const std::string table = ReportTable({row}, TReportTable::Csv);
    const std::string line = table.substr(table.find("\r\n") + 2);
    EXPECT_EQ(line, "," + c.cell + ",,,,,,false,\r\n");
  }
}

// The record on disk, read by the command as a user runs it.
class ReportCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    UseCatalogue({});
    m_dir =
        std::filesystem::path(::testing::TempDir()) /
        ("report-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    m_db = "sqlite:" + (m_dir / "station.db").string();
    auto database = station::OpenStationDatabase(m_db);
    database->Note(station::TUnitIdentity{"02:7D:45:54:00:01", "ŻÓŁW", "02.07"}, "łódź-1", "COM 5",
                   "timeout", "moduł przestał odpowiadać\x1b[2J");
    database->Note(station::TUnitIdentity{"02:7D:45:54:00:02", "T2", "02.07"}, "łódź-1", "COM 6",
                   "unchanged", "");
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  // Runs report; what it printed on standard output and standard error.
  int Run(TCommandLine line, std::string& out, std::string& err) {
    line.kind = TCommandKind::Report;
    line.db = m_db;
    std::FILE* outFile = std::tmpfile();
    std::FILE* errFile = std::tmpfile();
    TConsole console;
    console.out = outFile;
    console.err = errFile;
    const int status = RunReport(line, console);
    out = Contents(outFile);
    err = Contents(errFile);
    return status;
  }

  static std::string Contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
      text.append(buffer, n);
    }
    std::fclose(file);
    return text;
  }

  std::filesystem::path m_dir;
  std::string m_db;
};

// --failed keeps the failed unit with the reason it failed, shown, not obeyed.
TEST_F(ReportCommand, TheFailedUnitsComeWithTheirReason) {
  TCommandLine line;
  line.format = TReadFormat::Csv;
  line.failedOnly = true;
  std::string out;
  std::string err;
  EXPECT_EQ(Run(line, out, err), 0) << err;
  EXPECT_NE(out.find("02:7D:45:54:00:01,ŻÓŁW,02.07,łódź-1,COM 5,"), std::string::npos) << out;
  EXPECT_NE(out.find(",timeout,false,moduł przestał odpowiadać\\x1B[2J\r\n"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("02:7D:45:54:00:02"), std::string::npos) << out;
}

// --out writes the file itself, whole, with the bytes the table holds: CRLF once a line.
TEST_F(ReportCommand, OutWritesTheTablesBytesToTheFile) {
  const std::filesystem::path file = m_dir / "report.csv";
  std::ofstream(file, std::ios::binary) << "an older report";
  TCommandLine line;
  line.format = TReadFormat::Excel;
  line.out = file.string();
  std::string out;
  std::string err;
  EXPECT_EQ(Run(line, out, err), 0) << err;
  EXPECT_EQ(out, "");
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes,
            ReportTable(station::OpenStationDatabase(m_db)->Report(false), TReportTable::Excel));
  EXPECT_EQ(bytes.rfind("\xEF\xBB\xBFmac;token;", 0), 0U) << bytes;
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = bytes.find('\n', at)) != std::string::npos; ++at) {
    EXPECT_EQ(bytes[at - 1], '\r') << at;
    EXPECT_NE(bytes[at - 2], '\r') << at;
    ++lines;
  }
  EXPECT_EQ(lines, 3U);
  EXPECT_EQ(bytes.back(), '\n');

  // A file that cannot be written is named, and the report is not printed instead.
  line.out = (m_dir / "no-such-folder" / "report.csv").string();
  EXPECT_EQ(Run(line, out, err), 4);
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find("report.csv"), std::string::npos) << err;
}

}  // namespace
}  // namespace ethconf::cli

// What binds a manifest row to a unit: its content, never its place in the file; a manifest held
// against what the record has bound (rows changed since, values another unit holds); and what is
// left to give.

#include <gtest/gtest.h>

#include "tools/cli/station/manifest_check.h"
#include "tools/cli/station/manifest_rows.h"
#include "tools/cli/station/sha256.h"
#include "tools/cli/station/unit_manifest.h"

namespace ethconf::station {
namespace {

std::map<std::string, std::string> KeysToValues(const TUnitManifest& manifest) {
  std::map<std::string, std::string> keys;
  for (const TManifestRow& row : manifest.rows) {
    keys[row.key] = row.values;
  }
  return keys;
}

// Rows inserted, removed or moved leave every other row known by what it was known by before.
TEST(StationBinding, ARowsKeyIsItsContentNeverItsPlace) {
  const std::string rows =
      "02:7D:45:54:00:0B,,spare,\n"
      ",10.0.0.10,k1,\n"
      ",,k2,\n"
      ",,,123\n"
      ",,,123\n";
  const std::string header = "MAC,Config.IP,REST.Key,NTP.Port\n";
  const TUnitManifest before = ParseUnitManifest(header + rows, "a.csv");
  const TUnitManifest after =
      ParseUnitManifest(header + ",10.0.0.99,new,\n,,,123\n" + rows.substr(rows.find('\n') + 1) +
                            "02:7D:45:54:00:0B,,spare,\n",
                        "a.csv");
  const auto was = KeysToValues(before);
  const auto now = KeysToValues(after);
  for (const auto& [key, values] : was) {
    ASSERT_TRUE(now.contains(key)) << key;
    EXPECT_EQ(now.at(key), values) << key;
  }
  EXPECT_EQ(before.byMac.at("02:7D:45:54:00:0B")->key, "MAC 02:7D:45:54:00:0B");
  EXPECT_EQ(before.rows[1].key, "Config.IP=10.0.0.10");
  EXPECT_EQ(before.rows[2].key, "REST.Key=k2");
  EXPECT_EQ(before.rows[1].values, R"({"Config.IP":"10.0.0.10","REST.Key":"k1"})");
  // Rows alike in every value are told apart by their count among their like.
  EXPECT_NE(before.rows[3].key, before.rows[4].key);
  EXPECT_EQ(now.size(), was.size() + 2);
  EXPECT_EQ(before.digest.size(), 64U);
  EXPECT_NE(before.digest, after.digest);
}

// The manifest's digest, kept with each attempt, is the SHA-256 of its text.
TEST(StationBinding, TheDigestIsSha256) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Two blocks of padding: the length does not fit after 56 bytes.
  EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(Sha256Hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  const std::string text = "MAC,REST.Key\n,k\n";
  EXPECT_EQ(ParseUnitManifest(text, "units.csv").digest, Sha256Hex(text));
}

TEST(StationBinding, AUniqueValueGivenTwiceIsRefusedWithItsLine) {
  try {
    ParseUnitManifest("REST.Key\nk1\nk2\nk1\n", "keys.csv");
    FAIL() << "a REST key given to two rows was taken";
  } catch (const TManifestError& e) {
    EXPECT_NE(std::string(e.what()).find("line 4"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("REST.Key=k1"), std::string::npos) << e.what();
  }
}

TEST(StationBinding, ChangedFieldsAreThoseTheRowGivesOtherwise) {
  EXPECT_TRUE(
      ChangedFields(R"({"REST.Key":"k"})", R"({"REST.Key":"k","Config.IP":"1.2.3.4"})").empty());
  EXPECT_EQ(ChangedFields(R"({"REST.Key":"k2","Config.IP":"1.2.3.4"})", R"({"REST.Key":"k"})"),
            (std::vector<std::string>{"Config.IP", "REST.Key"}));
  EXPECT_EQ(BoundValue(R"({"Config.IP":"1.2.3.4"})", "Config.IP"), "1.2.3.4");
  EXPECT_FALSE(BoundValue("not json", "Config.IP"));
}

class ManifestAgainstRecord : public ::testing::Test {
 protected:
  TUnitManifest m_manifest = ParseUnitManifest(
      "MAC,Config.IP,REST.Key\n"
      "02:00:00:00:00:0A,10.0.0.50,mine\n"
      ",10.0.0.10,k1\n"
      ",,k2\n"
      ",,k3\n",
      "units.csv");
};

TEST_F(ManifestAgainstRecord, ARecordThatAgreesHasNoFaults) {
  const std::vector<TBinding> bound = {
      {"row", "Config.IP=10.0.0.10", "02:00:00:00:00:01",
       R"({"Config.IP":"10.0.0.10","REST.Key":"k1"})"},
      {"ip", "10.0.0.10", "02:00:00:00:00:01", ""},
      {"key", "k1", "02:00:00:00:00:01", ""},
      {"ip", "10.0.0.11", "02:00:00:00:00:02", ""},
  };
  EXPECT_TRUE(ManifestFaults(m_manifest, bound).empty());
  // Two rows no unit holds, neither with an address of its own: as many as the range has
  // addresses no unit holds.
  EXPECT_EQ(LeftToGive(&m_manifest, {"10.0.0.11", "10.0.0.12", "10.0.0.13"}, bound), 2);
  EXPECT_EQ(LeftToGive(&m_manifest, {"10.0.0.11", "10.0.0.12"}, bound), 1);
  EXPECT_EQ(LeftToGive(&m_manifest, {"10.0.0.11"}, bound), 0);
  EXPECT_EQ(LeftToGive(&m_manifest, {}, bound), 2);
  EXPECT_EQ(LeftToGive(nullptr, {"10.0.0.11", "10.0.0.12"}, bound), 1);
  EXPECT_FALSE(LeftToGive(nullptr, {}, bound));
}

TEST_F(ManifestAgainstRecord, EachDisagreementIsAFaultNamingItsLine) {
  struct TCase {
    const char* name;
    std::vector<TBinding> bound;
    const char* line;
    const char* says;
  } cases[] = {
      {"a row changed since it was bound",
       {{"row", "Config.IP=10.0.0.10", "02:00:00:00:00:01",
         R"({"Config.IP":"10.0.0.10","REST.Key":"old"})"}},
       "units.csv line 3",
       "REST.Key"},
      {"the MAC's row changed",
       {{"row", "REST.Key=x", "02:00:00:00:00:0A", R"({"REST.Key":"x"})"}},
       "units.csv line 2",
       "02:00:00:00:00:0A"},
      {"an address a range gave another unit",
       {{"ip", "10.0.0.10", "02:00:00:00:00:07", ""}},
       "units.csv line 3",
       "02:00:00:00:00:07"},
      {"a REST key another unit holds",
       {{"key", "k3", "02:00:00:00:00:08", ""}},
       "units.csv line 5",
       "02:00:00:00:00:08"},
      {"the MAC holds another address",
       {{"ip", "10.0.0.20", "02:00:00:00:00:0A", ""}},
       "units.csv line 2",
       "10.0.0.20"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto faults = ManifestFaults(m_manifest, c.bound);
    ASSERT_EQ(faults.size(), 1U);
    EXPECT_EQ(faults[0].rfind(std::string(c.line) + ": ", 0), 0U) << faults[0];
    EXPECT_NE(faults[0].find(c.says), std::string::npos) << faults[0];
  }
}

}  // namespace
}  // namespace ethconf::station

/*
 * Checks a configuration's records against what the window's editor would do with them, and gives
 * the warnings and values the tool reports. AsWindowSaves sends the records through the editor and
 * back. WindowLimitWarnings first warns about a synchronisation time out of range and about
 * over-long texts. It then clamps the time and compares each file field before and after that
 * round trip, using Why and Becomes to word each difference for the given use. EditorForWrite
 * builds the editor's values for a write, adding the password.
 */
#include "tools/cli/window_view.h"

#include <algorithm>
#include <cstdlib>

#include "tools/cli/file_fields.h"
#include "tools/cli/messages.h"

namespace ethconf::cli {
namespace {

// Typing limits of the character fields, by the field's width.
std::size_t TypingLimit(std::size_t width) {
  // The default keeps one byte of the field for the terminating 0x00: a field 33 wide takes 32
  // typed characters. Widths 65 and 41 have their own limits instead.
  switch (width) {
    case 65:
      return static_cast<std::size_t>(kAddressMaxChars);
    case 41:
      return static_cast<std::size_t>(kKeyMaxChars);
    default:
      return width - 1;
  }
}

// Chosen for every field that is not a character field, so ForEachFileField can pass fields of any
// type and only text is checked.
template <class F>
void CheckTextLength(const std::string&, const F&, std::vector<std::string>&) {}

template <std::size_t N>
void CheckTextLength(const std::string& path, const TCharField<N>& field,
                     std::vector<std::string>& warnings) {
  // The length counts up to the first 0x00. A field with no 0x00 has length N, which picks the
  // message below saying it lacks a terminator.
  const auto end = std::find(field.bytes.begin(), field.bytes.end(), std::uint8_t{0});
  const auto length = static_cast<std::size_t>(end - field.bytes.begin());
  if (length > TypingLimit(N)) {
    const std::string counts[] = {std::to_string(length), std::to_string(TypingLimit(N))};
    warnings.push_back(
        path + ": " +
        (length == N ? Tr("text of {1} characters is longer than the {2} one may type into this "
                          "field, and has no terminating 0x00; it is kept as it is",
                          {counts[0], counts[1]})
                     : Tr("text of {1} characters is longer than the {2} one may type into this "
                          "field; it is kept as it is",
                          {counts[0], counts[1]})));
  }
}

// What becomes of a value brought into limits, in this use.
std::string Becomes(TLimitUse use, const std::string& value) {
  // TLimitUse::File and any value not named here fall through to the closing return.
  switch (use) {
    case TLimitUse::Read:
      return Tr("a file saved from this read holds {1}", {value});
    case TLimitUse::Write:
      return Tr("it is written to the module as {1}", {value});
    case TLimitUse::File:
      break;
  }
  return Tr("the file keeps it, and a write sends {1}", {value});
}

// What becomes of a configuration whose synchronisation time is no time of day, in this use.
std::string Refused(TLimitUse use) {
  switch (use) {
    case TLimitUse::Read:
      return Tr("files saved from this read keep the records as read");
    case TLimitUse::Write:
      return Tr("the configuration cannot be written");
    case TLimitUse::File:
      break;
  }
  return Tr("a write refuses this file");
}

// Why a field's value is brought to another: below or above its limits, or (DHCP, a text with
// bytes behind its terminator) not a value the configuration keeps.
std::string Why(const TFieldLine& before, const TFieldLine& after) {
  if (before.path == "Config.DHCP") {
    return Tr("{1} is neither 1 (DHCP) nor 0 (static IP), so it counts as static IP",
              {before.value});
  }
  // number is true only when the whole value parses as decimal: "70000" does, "1.2" and "" do not.
  char* end = nullptr;
  const long was = std::strtol(before.value.c_str(), &end, 10);
  const bool number = !before.value.empty() && *end == '\0';
  const long is = std::strtol(after.value.c_str(), nullptr, 10);
  // Example: before "70000", after "65535" gives was > is, so the value is reported as above the
  // most. Equal or non-numeric values fall to the terminator message, since Why is only called for
  // values that differ.
  if (number && was < is) {
    return Tr("{1} is below the least this field takes ({2})", {before.value, after.value});
  }
  if (number && was > is) {
    return Tr("{1} is above the most this field takes ({2})", {before.value, after.value});
  }
  return Tr("{1} holds bytes behind the text's terminating 0x00, which are not kept",
            {before.value});
}

}  // namespace

std::optional<TDeviceRecords> AsWindowSaves(const TDeviceRecords& records) {
  TEditorValues values;
  // TConversionError here means the editor refused the records, which gives an empty result
  // instead of an exception.
  try {
    RecordsToEditor(records, values);
  } catch (const TConversionError&) {
    return std::nullopt;
  }
  TDeviceRecords saved = records;
  std::vector<TMachineState> states;
  EditorToRecords(values, saved, states);
  return saved;
}

std::vector<std::string> WindowLimitWarnings(const TDeviceRecords& records, TLimitUse use) {
  std::vector<std::string> warnings;
  const TEthNTP& ntp = records.FEthNTP;
  // Time is warned about here with its own wording. The clamp below makes both sides of the
  // comparison hold the same time, so the loop does not report it a second time.
  if (ntp.SyncHour > 23) {
    warnings.push_back("NTP.SyncHour: " + Tr("{1} is no hour of the day (0-23); {2}",
                                             {std::to_string(ntp.SyncHour), Refused(use)}));
  }
  if (ntp.SyncMinute > 59) {
    warnings.push_back("NTP.SyncMinute: " + Tr("{1} is no minute of the hour (0-59); {2}",
                                               {std::to_string(ntp.SyncMinute), Refused(use)}));
  }
  ForEachFileField(records, [&](const std::string& path, const auto& field) {
    CheckTextLength(path, field, warnings);
  });
  // Every other difference: compare with what the window makes of the records, with the
  // time set aside so that the other fields are still checked.
  TDeviceRecords timeless = records;
  // Clamped so the round trip below is not refused for the time, and the fields after it are still
  // compared.
  timeless.FEthNTP.SyncHour = std::min<std::uint8_t>(ntp.SyncHour, 23);
  timeless.FEthNTP.SyncMinute = std::min<std::uint8_t>(ntp.SyncMinute, 59);
  const TDeviceRecords saved = *AsWindowSaves(timeless);
  const std::vector<TFieldLine> before = FileFieldLines(timeless);
  const std::vector<TFieldLine> after = FileFieldLines(saved);
  // Lines are paired by index. Both lists come from FileFieldLines over records of the same
  // layout, so index i names the same field on both sides.
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i].value != after[i].value) {
      warnings.push_back(before[i].path + ": " + Why(before[i], after[i]) + "; " +
                         Becomes(use, after[i].value));
    }
  }
  return warnings;
}

std::string SyncTimeRefusal(const TEthNTP& ntp) {
  const std::string minute = std::to_string(ntp.SyncMinute);
  // Minutes are padded to two digits: hour 24, minute 5 gives "24:05".
  return Tr("synchronisation time {1}:{2} is not a time of day",
            {std::to_string(ntp.SyncHour), (ntp.SyncMinute < 10 ? "0" : "") + minute});
}

TEditorValues EditorForWrite(const TDeviceRecords& records, const std::string& password) {
  TEditorValues values;
  // RecordsToEditor is not guarded here, so its TConversionError reaches the caller.
  RecordsToEditor(records, values);
  values.loginPassword = password;
  return values;
}

}  // namespace ethconf::cli

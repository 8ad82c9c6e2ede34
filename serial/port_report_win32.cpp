/*
 * Fills the port report from the registry key HARDWARE\DEVICEMAP\SERIALCOMM. KeyExists decides
 * Found; the key is then opened again for reading, its value names are listed first and each value
 * is read by name. TKey closes that second handle whichever way the read ends.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "protocol/win32_text.h"
#include "serial/port_report.h"

namespace ethconf {

namespace {

constexpr const wchar_t* kSerialCommKey = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

// Closes the key on every path out of the read.
class TKey {
 public:
  explicit TKey(HKEY key) : m_key(key) {}
  ~TKey() { RegCloseKey(m_key); }
  TKey(const TKey&) = delete;
  TKey& operator=(const TKey&) = delete;
  HKEY Get() const { return m_key; }

 private:
  HKEY m_key;
};

// The narrow access mask serves only to learn whether the key is there; any failure to open counts
// as missing.
bool KeyExists() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialCommKey, 0,
                    STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS,
                    &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

std::vector<std::wstring> ValueNames(HKEY key) {
  DWORD count = 0;
  DWORD longestName = 0;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                       &longestName, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    return {};
  }
  std::vector<std::wstring> names;
  // The longest name reported leaves out the terminating null, hence the extra place. Length is
  // reset on each turn because RegEnumValueW overwrites it with the name's length. A value that
  // fails to enumerate is skipped, so there may be fewer names than count.
  std::vector<wchar_t> buffer(longestName + 1);
  for (DWORD index = 0; index < count; ++index) {
    DWORD length = static_cast<DWORD>(buffer.size());
    if (RegEnumValueW(key, index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr) ==
        ERROR_SUCCESS) {
      names.emplace_back(buffer.data(), length);
    }
  }
  return names;
}

// The value's data as text; IsText false when it holds data that is neither empty nor text.
TPortReportValue ReadValue(HKEY key, const std::wstring& name) {
  TPortReportValue value;
  value.Name = win32::WideToUtf8(name);
  DWORD type = 0;
  DWORD size = 0;
  // The first query passes no buffer and only learns the type and the size in bytes. A failed or
  // empty value keeps its name with empty Data and IsText as it was.
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      size == 0) {
    return value;
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) {
    value.IsText = false;
    return value;
  }
  // One extra zeroed character ends text stored without its null. For example, 10 bytes give 5 + 1
  // = 6 characters.
  std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                       &size) == ERROR_SUCCESS) {
    value.Data = win32::WideToUtf8(std::wstring(data.data()));
  }
  return value;
}

}  // namespace

TPortReport ReadSystemPortReport() {
  TPortReport report;
  report.Found = KeyExists();
  if (!report.Found)
    return report;

  HKEY opened = nullptr;
  // Found stays true when this open fails, so the report then has a key but no values.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, KEY_READ, &opened) != ERROR_SUCCESS) {
    return report;
  }
  const TKey key(opened);
  for (const std::wstring& name : ValueNames(key.Get())) {
    report.Values.push_back(ReadValue(key.Get(), name));
  }
  return report;
}

TPortReport ReadPortReport(const TPortReportRoots&) {
  return ReadSystemPortReport();
}

// Windows has no port folder: every port comes from the registry.
std::string PortFolderProblem(const TPortRoots&) {
  return {};
}

std::string PortFolderProblem() {
  return {};
}

}  // namespace ethconf

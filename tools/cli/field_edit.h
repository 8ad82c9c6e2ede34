#pragma once
// One field of a configuration, named "<record>.<field>" ("Config.IP"), read or changed through
// the JSON form, so a changed value passes the same checks as a JSON file.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/device_records.h"
#include "tools/cli/json_text.h"

namespace ethconf::cli {

// An unknown field, an assignment without "=", or a refused value; the message names the field.
class TFieldEditError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The field's value as the JSON form writes it: 2222, "192.168.1.100", "pool.ntp.org" or
// {"hex": "..."}.
std::string GetField(const TDeviceRecords& records, std::string_view path);

// Applies "FIELD=VALUE" assignments to the four file records, all of them or none. A number
// field takes a JSON number; an address or text field takes the text as it stands, or
// {"hex": "..."} when the value starts with "{".
void SetFields(TDeviceRecords& records, const std::vector<std::string>& assignments);

// SetFields for many sets of assignments over one base, as a manifest's rows are: the base's
// JSON form, which tells each field's kind, is made once, and each value goes to its field alone.
class TFieldAssigner {
 public:
  explicit TFieldAssigner(const TDeviceRecords& base);
  // The base with the assignments applied; throws TFieldEditError as SetFields does.
  TDeviceRecords Apply(const std::vector<std::string>& assignments) const;

 private:
  TDeviceRecords m_base;
  TJsonDocument m_document;
};

}  // namespace ethconf::cli

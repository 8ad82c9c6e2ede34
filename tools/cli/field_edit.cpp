#include "tools/cli/field_edit.h"

#include "tools/cli/config_json.h"
#include "tools/cli/file_fields.h"
#include "tools/cli/messages.h"

namespace ethconf::cli {
namespace {

[[noreturn]] void UnknownField(std::string_view path, const TDeviceRecords& records) {
  std::string names;
  for (const TFieldLine& line : FileFieldLines(records)) {
    names += (names.empty() ? "" : ", ") + line.path;
  }
  throw TFieldEditError(Tr("unknown field '{1}'; the fields are {2}", {path, names}));
}

// The member of the document that holds the field, or null.
const TJsonDocument* FindField(const TJsonDocument& document, std::string_view path) {
  const std::size_t dot = path.find('.');
  if (dot == std::string_view::npos) {
    return nullptr;
  }
  const auto section = document.find(std::string(path.substr(0, dot)));
  if (section == document.end() || !section->is_object()) {
    return nullptr;
  }
  const auto field = section->find(std::string(path.substr(dot + 1)));
  return field == section->end() ? nullptr : &*field;
}

// The value as the field's kind takes it. A value that does not fit is passed on as it is, for
// the form's check to refuse with its usual message.
TJsonDocument AssignedValue(const TJsonDocument& current, const std::string& path,
                            const std::string& text) {
  if (current.is_number() || (!text.empty() && text.front() == '{')) {
    try {
      return ParseJson(text);
    } catch (const TJsonSyntaxError& e) {
      if (!current.is_number()) {
        throw TFieldEditError(path + ": " +
                              Tr("{1} is no {\"hex\": \"...\"} object: {2}", {text, e.what()}));
      }
    }
  }
  return text;
}

}  // namespace

std::string GetField(const TDeviceRecords& records, std::string_view path) {
  for (const TFieldLine& line : FileFieldLines(records)) {
    if (line.path == path) {
      return line.value;
    }
  }
  UnknownField(path, records);
}

void SetFields(TDeviceRecords& records, const std::vector<std::string>& assignments) {
  records = TFieldAssigner(records).Apply(assignments);
}

TFieldAssigner::TFieldAssigner(const TDeviceRecords& base)
    : m_base(base), m_document(ParseJson(ConfigToJsonText(base))) {}

TDeviceRecords TFieldAssigner::Apply(const std::vector<std::string>& assignments) const {
  TDeviceRecords changed = m_base;
  for (const std::string& assignment : assignments) {
    const std::size_t equals = assignment.find('=');
    if (equals == std::string::npos) {
      throw TFieldEditError(
          Tr("expected FIELD=VALUE, such as Config.Port=2222, found '{1}'", {assignment}));
    }
    const std::string path = assignment.substr(0, equals);
    const TJsonDocument* field = FindField(m_document, path);
    if (field == nullptr) {
      UnknownField(path, m_base);
    }
    // The value goes to its field as a document, never through JSON text, which a byte that is
    // no UTF-8 would stop.
    try {
      FieldFromJson(AssignedValue(*field, path, assignment.substr(equals + 1)), path, changed);
    } catch (const TConfigFormError& e) {
      throw TFieldEditError(e.what());
    }
  }
  return changed;
}

}  // namespace ethconf::cli

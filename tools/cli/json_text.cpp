#include "tools/cli/json_text.h"

#include <cstdio>
#include <unordered_set>
#include <vector>

#include "tools/cli/messages.h"

namespace ethconf::cli {
namespace {

constexpr int kMaxDepth = 64;

// Refuses duplicate members and deep nesting while the library parses: one set of member names
// for each object being read, so the check costs no more than the parse.
class TStrictness {
  struct TObject {
    std::unordered_set<std::string> members;
    std::string last;  // the member being read, for the path in a message
  };

 public:
  bool operator()(int depth, nlohmann::json::parse_event_t event, TJsonDocument& parsed) {
    using TEvent = nlohmann::json::parse_event_t;
    if (depth > kMaxDepth) {
      throw TJsonSyntaxError(Tr("nesting deeper than {1} levels", {std::to_string(kMaxDepth)}));
    }
    if (event == TEvent::object_start) {
      m_objects.emplace_back();
    } else if (event == TEvent::object_end) {
      m_objects.pop_back();
    } else if (event == TEvent::key) {
      TObject& object = m_objects.back();
      object.last = parsed.get_ref<const std::string&>();
      if (!object.members.insert(object.last).second) {
        throw TJsonSyntaxError(Tr("duplicate member {1}", {JsonQuote(Path())}));
      }
    }
    return true;
  }

 private:
  // "Config.Port": the names of the members being read, outermost first.
  std::string Path() const {
    std::string path;
    for (const TObject& object : m_objects) {
      path += (path.empty() ? "" : ".") + object.last;
    }
    return path;
  }

  std::vector<TObject> m_objects;
};

// The library's message without its own prefix: "line 3, column 3: syntax error ...".
std::string SyntaxMessage(const nlohmann::json::parse_error& e) {
  std::string message = e.what();
  static constexpr std::string_view kPrefix = "parse error at ";
  const std::size_t at = message.find(kPrefix);
  return at == std::string::npos ? message : message.substr(at + kPrefix.size());
}

void AppendEscape(std::string& out, unsigned code) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\u%04x", code);
  out += escape;
}

// The library writes \b and \f in their short forms and DEL and the C1 controls as they are;
// this writes them as \u escapes, which every reader understands and every terminal shows.
// Outside strings the library's output holds neither backslashes nor bytes above 0x7E.
std::string Printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      if (next == 'b') {
        AppendEscape(out, 0x08);
      } else if (next == 'f') {
        AppendEscape(out, 0x0C);
      } else {
        out += '\\';
        out += next;
      }
    } else if (c == 0x7F) {
      AppendEscape(out, c);
    } else if (c == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      AppendEscape(out, static_cast<unsigned char>(text[++i]));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

TJsonDocument ParseJson(std::string_view text) {
  try {
    return TJsonDocument::parse(text, TStrictness());
  } catch (const nlohmann::json::parse_error& e) {
    throw TJsonSyntaxError(SyntaxMessage(e));
  } catch (const nlohmann::json::exception& e) {
    // A number too large for a double ends the parse with an out-of-range error instead; the
    // text is malformed for us all the same.
    const std::string message = e.what();
    const std::size_t tag = message.find("] ");
    throw TJsonSyntaxError(tag == std::string::npos ? message : message.substr(tag + 2));
  }
}

std::string WriteJson(const TJsonOutput& value, int indent) {
  // A malformed byte is written as the replacement character rather than passed on.
  return Printable(value.dump(indent, ' ', false, TJsonOutput::error_handler_t::replace)) + "\n";
}

std::string JsonQuote(std::string_view utf8) {
  return Printable(
      TJsonOutput(std::string(utf8)).dump(-1, ' ', false, TJsonOutput::error_handler_t::replace));
}

std::string JsonKindName(const TJsonDocument& value) {
  switch (value.type()) {
    case TJsonDocument::value_t::null:
      return "null";
    case TJsonDocument::value_t::boolean:
      return Tr("a boolean");
    case TJsonDocument::value_t::number_integer:
    case TJsonDocument::value_t::number_unsigned:
    case TJsonDocument::value_t::number_float:
      return Tr("a number");
    case TJsonDocument::value_t::string:
      return Tr("a string");
    case TJsonDocument::value_t::array:
      return Tr("an array");
    case TJsonDocument::value_t::object:
      return Tr("an object");
    default:
      return Tr("a value");
  }
}

}  // namespace ethconf::cli

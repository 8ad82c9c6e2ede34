#pragma once
// JSON text for the configuration's text form, on nlohmann/json: a strict reader that refuses
// what a hand-edited file should not hold, and a writer whose output stays printable.

#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ethconf::cli {

// A document as read. Members are kept in a sorted map, so reading stays fast however many
// members a file holds.
using TJsonDocument = nlohmann::json;
// A document to be written, its members in the order they were added.
using TJsonOutput = nlohmann::ordered_json;

// Malformed JSON text; the message names the line and column, or the duplicated member.
class TJsonSyntaxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses one JSON document (RFC 8259): UTF-8 text, no trailing content, no duplicate member in
// an object, nesting at most 64 deep. Throws TJsonSyntaxError.
TJsonDocument ParseJson(std::string_view text);

// Writes the value with two-space indentation and a final newline, or on one line with
// indent -1. Control characters, and the C1 range U+007F..U+009F, are written as \u escapes so
// the text stays printable.
std::string WriteJson(const TJsonOutput& value, int indent = 2);

// The string as a JSON string literal, quotes included, escaped as WriteJson escapes.
std::string JsonQuote(std::string_view utf8);

// A name of the value's kind for messages, in the run's language: "an object", "a number", ...
std::string JsonKindName(const TJsonDocument& value);

}  // namespace ethconf::cli

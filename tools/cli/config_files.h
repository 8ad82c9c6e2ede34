#pragma once
// Configuration files of either kind, told apart by their extension: ".eth" (the window's
// 332-byte file) or ".json" (the text form).

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

#include "protocol/byte_string.h"
#include "protocol/device_records.h"

namespace ethconf::cli {

enum class TConfigFileKind { Eth, Json };

// The names are UTF-8 text, as the user gave them; messages name the file so.

// ".eth" or ".json", letter case ignored; nothing for any other name.
std::optional<TConfigFileKind> ConfigFileKind(const std::string& name);

// A file that cannot be read, is not a valid configuration, or cannot be written. The message
// names the file and, for content, the field.
class TConfigFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the four file records; the other records are zero. An ".eth" file must hold exactly 332
// bytes: a shorter or longer one is refused rather than guessed at. A JSON file must pass every
// check of the text form.
TDeviceRecords LoadConfigFile(const std::string& name, TConfigFileKind kind);
// The kind by the name's extension; a name with another extension is refused.
TDeviceRecords LoadConfigFile(const std::string& name);

// Reads the JSON form from a stream (standard input); name stands for the stream in messages.
// A signal while it waits for the input throws TInputInterrupted.
TDeviceRecords LoadJsonConfigStream(std::FILE* stream, const std::string& name);

// Writes the bytes to the file, replaced whole or not at all; throws TConfigFileError naming it.
void SaveWholeFile(const std::string& name, ByteView bytes);

// Writes the four file records in the given kind. The file is replaced whole or not at all.
void SaveConfigFile(const std::string& name, const TDeviceRecords& records, TConfigFileKind kind);
void SaveConfigFile(const std::string& name, const TDeviceRecords& records);

}  // namespace ethconf::cli

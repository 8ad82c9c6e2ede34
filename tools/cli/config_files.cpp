/*
 * Loads and saves device configurations in either the fixed-size ".eth" form or the JSON text
 * form, picking the form by extension unless the caller names one. Loading reads at most one byte
 * more than the largest accepted size, checks the size, then decodes with ApplyEthFileBytes or
 * ConfigFromJsonText. LoadJsonConfigStream does the same for a stream. Saving goes through
 * SaveEthFile or a replacement file written whole. Every failure, including the JSON form's
 * TConfigFormError, leaves as a TConfigFileError whose message starts with the name as given.
 */
#include "tools/cli/config_files.h"

#include <algorithm>
#include <cctype>

#include "config/eth_file.h"
#include "config/file_io.h"
#include "config/utf8_path.h"
#include "tools/cli/config_json.h"
#include "tools/cli/input_reader.h"
#include "tools/cli/messages.h"

namespace ethconf::cli {
namespace {

// Each character passes through unsigned char because std::tolower is undefined for negative
// values other than EOF; only letters change, so "CONFIG.ETH" and "config.eth" match alike.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

[[noreturn]] void Fail(const std::string& name, const std::string& why) {
  throw TConfigFileError(name + ": " + why);
}

// The largest JSON configuration this tool accepts; a real one is about 1.5 KB.
constexpr std::size_t kMaxJsonBytes = 1 << 20;

}  // namespace

void SaveWholeFile(const std::string& name, ByteView bytes) {
  std::string cause;
  std::unique_ptr<IReplacementFile> file = CreateReplacementFile(Utf8Path(name), cause);
  if (!file) {
    Fail(name, Tr("cannot create the file: {1}", {cause}));
  }
  // Commit runs only after Write succeeds. Whichever call fails fills cause, and both cases give
  // the same "cannot write" message.
  if (!file->Write(bytes, cause) || !file->Commit(cause)) {
    Fail(name, Tr("cannot write the file: {1}", {cause}));
  }
}

std::optional<TConfigFileKind> ConfigFileKind(const std::string& name) {
  const std::string extension = Lower(PathUtf8(Utf8Path(name).extension()));
  if (extension == ".eth") {
    return TConfigFileKind::Eth;
  }
  if (extension == ".json") {
    return TConfigFileKind::Json;
  }
  return std::nullopt;
}

namespace {

TConfigFileKind KindByName(const std::string& name) {
  const auto kind = ConfigFileKind(name);
  if (!kind) {
    Fail(name, Tr("unknown kind of file; the name must end in .eth or .json"));
  }
  return *kind;
}

}  // namespace

TDeviceRecords LoadConfigFile(const std::string& name) {
  return LoadConfigFile(name, KindByName(name));
}

TDeviceRecords LoadConfigFile(const std::string& name, TConfigFileKind kind) {
  // The limit is one byte past the accepted size, so a longer file reads as more bytes than
  // allowed rather than as exactly enough. A 400-byte ".eth" file therefore gives 333 bytes and is
  // refused as holding more than 332.
  const std::size_t limit = kind == TConfigFileKind::Eth ? kEthFileSize + 1 : kMaxJsonBytes + 1;
  ByteString bytes;
  const TFileResult result = ReadFileHead(Utf8Path(name), limit, bytes);
  if (!result.ok()) {
    Fail(name, Tr("cannot read the file: {1}", {result.cause}));
  }
  TDeviceRecords records;
  if (kind == TConfigFileKind::Eth) {
    if (bytes.size() != kEthFileSize) {
      const std::string counts[] = {std::to_string(bytes.size()), std::to_string(kEthFileSize)};
      Fail(name, bytes.size() > kEthFileSize
                     ? Tr("holds more than {2} bytes; a configuration file holds exactly {2}",
                          {counts[0], counts[1]})
                     : Tr("holds {1} bytes; a configuration file holds exactly {2}",
                          {counts[0], counts[1]}));
    }
    ApplyEthFileBytes(bytes, records);
    return records;
  }
  // With a limit of kMaxJsonBytes + 1, this catches exactly the files over 1 MiB.
  if (bytes.size() > kMaxJsonBytes) {
    Fail(name, Tr("is larger than any configuration (over 1 MiB)"));
  }
  try {
    ConfigFromJsonText(std::string(bytes.begin(), bytes.end()), records);
  } catch (const TConfigFormError& e) {
    Fail(name, e.what());
  }
  return records;
}

TDeviceRecords LoadJsonConfigStream(std::FILE* stream, const std::string& name) {
  std::string text;
  char buffer[4096];
  TInputReader input(stream);
  std::ptrdiff_t n = 0;
  // The loop stops once the text has passed the limit, so it may hold up to one buffer (4096
  // bytes) beyond it before the check below refuses it. n keeps the last count: 0 at the end of
  // input, negative on a failed read.
  while (text.size() <= kMaxJsonBytes && (n = input.Read(buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (n < 0) {
    Fail(name, Tr("cannot read the configuration"));
  }
  if (text.size() > kMaxJsonBytes) {
    Fail(name, Tr("is larger than any configuration (over 1 MiB)"));
  }
  TDeviceRecords records;
  try {
    ConfigFromJsonText(text, records);
  } catch (const TConfigFormError& e) {
    Fail(name, e.what());
  }
  return records;
}

void SaveConfigFile(const std::string& name, const TDeviceRecords& records) {
  SaveConfigFile(name, records, KindByName(name));
}

void SaveConfigFile(const std::string& name, const TDeviceRecords& records, TConfigFileKind kind) {
  if (kind == TConfigFileKind::Eth) {
    const TFileResult result = SaveEthFile(Utf8Path(name), records);
    if (!result.ok()) {
      // Only openFailed is reported as a failure to create; every other failing outcome is
      // reported as a failure to write.
      Fail(name, result.outcome == TFileOutcome::openFailed
                     ? Tr("cannot create the file: {1}", {result.cause})
                     : Tr("cannot write the file: {1}", {result.cause}));
    }
    return;
  }
  const std::string text = ConfigToJsonText(records);
  SaveWholeFile(name, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace ethconf::cli

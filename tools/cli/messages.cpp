/*
 * Holds the run's one catalogue and spoken language, installed by SpeakLanguage or UseCatalogue,
 * and turns English texts into that language with Tr. The spoken language follows the installed
 * catalogue: an empty one means English, any other Polish. Fill then puts the arguments in place
 * of {1} to {9}.
 */
#include "tools/cli/messages.h"

#include <optional>

#include "tools/cli/catalogue_bytes.h"

namespace ethconf::cli {
namespace {

// Set once before the threads start and only read afterwards.
TMessageCatalogue& Catalogue() {
  static TMessageCatalogue catalogue;
  return catalogue;
}

TLanguage& Spoken() {
  static TLanguage language = TLanguage::English;
  return language;
}

}  // namespace

void SpeakLanguage(TLanguage language) {
  if (language == TLanguage::Polish) {
    const std::optional<std::string> bytes = PolishCatalogueBytes();
    if (bytes) {
      if (std::optional<TMessageCatalogue> catalogue = TMessageCatalogue::Parse(*bytes)) {
        UseCatalogue(std::move(*catalogue));
        return;
      }
    }
  }
  // Reached when English was asked for, or the Polish bytes are absent or hold no catalogue, so
  // each failure falls back to English.
  UseCatalogue(TMessageCatalogue());
}

void UseCatalogue(TMessageCatalogue catalogue) {
  Spoken() = catalogue.Size() == 0 ? TLanguage::English : TLanguage::Polish;
  Catalogue() = std::move(catalogue);
}

TLanguage SpokenLanguage() {
  return Spoken();
}

std::string Tr(const char* english) {
  const std::string* translation = Catalogue().Find(english);
  return translation != nullptr ? *translation : std::string(english);
}

std::string Tr(const char* english, std::initializer_list<std::string_view> arguments) {
  return Fill(Tr(english), arguments);
}

std::string Fill(std::string_view text, std::initializer_list<std::string_view> arguments) {
  std::string filled;
  filled.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const bool place = text[at] == '{' && at + 2 < text.size() && text[at + 2] == '}' &&
                       text[at + 1] >= '1' && text[at + 1] <= '9';
    // A placeholder beyond the arguments, like {3} with two arguments, is copied as written, and
    // so are {0} and {10}, which never match.
    const auto index = place ? static_cast<std::size_t>(text[at + 1] - '1') : arguments.size();
    if (index < arguments.size()) {
      filled += arguments.begin()[index];
      at += 2;
    } else {
      filled += text[at];
    }
  }
  return filled;
}

}  // namespace ethconf::cli

#pragma once
// The texts the tool prints for people, in the run's one language. The English text in the code
// is the key of the catalogue (po/pl.po); a text without a translation stays English.

#include <initializer_list>
#include <string>
#include <string_view>

#include "tools/cli/language.h"
#include "tools/cli/message_catalogue.h"

namespace ethconf::cli {

// Speaks the language from now on: the Polish catalogue is loaded for Polish; English, the
// texts as written, for anything else or when the catalogue cannot be had. Called by main before
// any other thread starts.
void SpeakLanguage(TLanguage language);
// Translates through the catalogue given, for tests; an empty one is English.
void UseCatalogue(TMessageCatalogue catalogue);
// The language the texts are printed in.
TLanguage SpokenLanguage();

// The text in the run's language. {1} to {9} in it stand for the arguments, in any order the
// translation needs.
std::string Tr(const char* english);
std::string Tr(const char* english, std::initializer_list<std::string_view> arguments);

// Marks a text for the catalogue where it is kept for later; Tr translates it where it is used.
constexpr const char* Marked(const char* english) {
  return english;
}

// Puts the arguments into the places {1} to {9} of the text; any other brace stays as it is.
std::string Fill(std::string_view text, std::initializer_list<std::string_view> arguments);

}  // namespace ethconf::cli

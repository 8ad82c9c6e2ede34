#pragma once
// The language the tool speaks in a run: Polish for a Polish user, English for everyone else.

namespace ethconf::cli {

enum class TLanguage { English, Polish };

// The language a POSIX locale asks for: the first of LC_ALL, LC_MESSAGES and LANG that is set
// and not empty decides; Polish when it names Polish ("pl", "pl_PL.UTF-8"), English otherwise
// (C, POSIX, another language, none).
TLanguage LanguageOfLocale(const char* lcAll, const char* lcMessages, const char* lang);

// The user's language: the locale's variables on POSIX, the user's display language on Windows.
TLanguage UserLanguage();

}  // namespace ethconf::cli

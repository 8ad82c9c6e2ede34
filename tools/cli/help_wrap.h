#pragma once
// The help as a console of 80 columns shows it without wrapping: every line of at most 79
// characters, whatever the language, so a translation is free to be longer than its source.

#include <cstddef>
#include <string>
#include <string_view>

namespace ethconf::cli {

inline constexpr std::size_t kHelpWidth = 79;

// Breaks each line longer than width (in characters) at its last space that fits, and carries
// the rest to the start of the next line when that line goes on the same paragraph, or to a new
// line of its own: at the paragraph's indent; for a command's synopsis under its first option;
// for a row of a table ("  -q, --quiet    only ...") under its text, or at the indent its own
// next lines have. A synopsis breaks only between options, not inside brackets, where it can.
std::string WrapHelp(std::string_view text, std::size_t width = kHelpWidth);

// The number of characters of a UTF-8 line.
std::size_t HelpLineWidth(std::string_view line);

}  // namespace ethconf::cli

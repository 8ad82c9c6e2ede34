#pragma once
// File names as the tools keep them, UTF-8 text, to the system's paths and back. On Windows a
// path made of narrow text is read in the ANSI code page, which holds no Czech or CJK letter
// and, on a Western system, no Polish one: a user named Michał could not reach his own folder.

#include <filesystem>
#include <string>
#include <string_view>

namespace ethconf {

std::filesystem::path Utf8Path(std::string_view name);
// The path as UTF-8 text, for messages and for the tools' own names.
std::string PathUtf8(const std::filesystem::path& path);

}  // namespace ethconf

#pragma once
// The arguments the program was started with, after its name, as UTF-8 text. Windows hands a
// program's main its arguments in the ANSI code page, where a Czech or CJK letter, and on a
// Western system a Polish one, is lost; the wide command line keeps every letter.

#include <string>
#include <vector>

namespace ethconf::cli {

std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace ethconf::cli

#pragma once
// Where the tool's output goes: results on one stream, failures and warnings on the other; and
// where it reads what a user pipes in.

#include <cstdio>
#include <string>

#include "tools/cli/terminal.h"

namespace ethconf::cli {

struct TConsole {
  std::FILE* in = stdin;
  std::FILE* out = stdout;
  std::FILE* err = stderr;

  void Print(const std::string& text) const { Write(out, text); }
  void Error(const std::string& text) const { Write(err, text + "\n"); }
  void Warning(const std::string& text) const { Write(err, "warning: " + text + "\n"); }

 private:
  static void Write(std::FILE* stream, const std::string& text) { WriteText(stream, text); }
};

}  // namespace ethconf::cli

#pragma once
// Where the tool's output goes: results on one stream, failures and warnings on the other; and
// where it reads what a user pipes in.

#include <cstdio>
#include <string>

#include "tools/cli/messages.h"
#include "tools/cli/terminal.h"

namespace ethconf::cli {

struct TConsole {
  std::FILE* in = stdin;
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  // --quiet drops the warnings; --verbose adds the notes.
  bool quiet = false;
  bool verbose = false;

  void Print(const std::string& text) const { Write(out, text); }
  void Error(const std::string& text) const { Write(err, text + "\n"); }
  void Warning(const std::string& text) const {
    if (!quiet) {
      Write(err, Tr("warning: {1}", {text}) + "\n");
    }
  }
  // What the tool found out on its way, for --verbose.
  void Note(const std::string& text) const {
    if (verbose) {
      Write(err, text + "\n");
    }
  }

 private:
  static void Write(std::FILE* stream, const std::string& text) { WriteText(stream, text); }
};

}  // namespace ethconf::cli

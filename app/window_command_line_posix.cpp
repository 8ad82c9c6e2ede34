/*
 * Takes the arguments in the locale's 8-bit encoding and writes the text to the stream as UTF-8.
 */
#include "app/window_command_line.h"

namespace ethconf {

QStringList WindowCommandLine(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) {
    args << QString::fromLocal8Bit(argv[i]);
  }
  return args;
}

void PrintForUser(std::FILE* stream, const QString& text) {
  std::fputs(text.toUtf8().constData(), stream);
}

}  // namespace ethconf

#pragma once
// The window program's command line and its console, the platform's way: Windows hands main its
// arguments in the ANSI code page, where letters outside it are lost, and a window program has
// no console of its own for --help and --version.

#include <QString>
#include <QStringList>
#include <cstdio>

namespace ethconf {

// The arguments after the program's name, every letter kept.
QStringList WindowCommandLine(int argc, char** argv);

// Writes the text where the user who started the program sees it: the stream, or on Windows
// the console of the program that started this one, when there is one.
void PrintForUser(std::FILE* stream, const QString& text);

}  // namespace ethconf

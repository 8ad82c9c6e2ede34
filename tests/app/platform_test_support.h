#pragma once
// What the window tests ask of the system that differs between Linux and Windows.

#include <QString>
#include <vector>

namespace ethconf::test {

// The signals that ask this process to end, with their names; none on Windows, which asks a
// window to close through its messages.
struct TTerminationSignal {
  const char* name;
  int number;
};
std::vector<TTerminationSignal> TerminationSignals();
void RaiseTerminationSignal(int number);

// Puts something at path that the file system holds but that is no regular file: a FIFO on
// Linux, which a reader without a writer would wait on for good; a folder on Windows.
bool MakeNonRegularFile(const QString& path);
// What a save names as the cause when it meets such a thing: the tool's own words on Linux, the
// system's refusal on Windows.
QString NonRegularFileCause();

// A text as a text file of this system holds it: lines end in CR LF on Windows.
QString NativeLineEnds(const QString& text);

}  // namespace ethconf::test

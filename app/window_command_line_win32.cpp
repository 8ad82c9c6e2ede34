#include "app/window_command_line.h"

#include <windows.h>

#include <shellapi.h>

namespace ethconf {

QStringList WindowCommandLine(int argc, char** argv) {
  QStringList args;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    for (int i = 1; i < argc; ++i) {
      args << QString::fromLocal8Bit(argv[i]);
    }
    return args;
  }
  for (int i = 1; i < count; ++i) {
    args << QString::fromWCharArray(wide[i]);
  }
  LocalFree(wide);
  return args;
}

void PrintForUser(std::FILE* stream, const QString& text) {
  // Output redirected to a file or a pipe goes there, as UTF-8. A window program started from a
  // console has no streams: the text goes to that console, in UTF-16, whatever its code page.
  const HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
    const QByteArray bytes = text.toUtf8();
    DWORD written = 0;
    WriteFile(handle, bytes.constData(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    return;
  }
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) {
    return;
  }
  const HANDLE console =
      CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (console != INVALID_HANDLE_VALUE) {
    // The prompt came back when the program started; the text starts on a line of its own.
    const std::wstring wide =
        (QStringLiteral("\r\n") + QString(text).replace(QLatin1Char('\n'), QStringLiteral("\r\n")))
            .toStdWString();
    DWORD written = 0;
    WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    CloseHandle(console);
  }
  FreeConsole();
}

}  // namespace ethconf

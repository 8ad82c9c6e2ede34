#pragma once
// Output that is a file format (CSV, JSON) goes out byte for byte, one implementation per
// platform: a Windows C library in text mode writes "\n" as "\r\n", so a CSV's "\r\n" would
// reach the file as "\r\r\n".

#include <cstdio>

namespace ethconf::cli {

// From now on the stream writes its bytes unchanged.
void UseBinaryMode(std::FILE* stream);

}  // namespace ethconf::cli

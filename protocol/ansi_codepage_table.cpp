// Windows-1250 from our own table, for platforms without a system ANSI code page.

#include "protocol/ansi_codepage.h"
#include "protocol/ansi_high_half.h"
#include "protocol/windows1250.h"

namespace ethconf {

const TAnsiHighHalf& AnsiHighHalf() {
  return Windows1250HighHalf();
}

std::string AnsiCodePageName() {
  return "Windows-1250";
}

}  // namespace ethconf

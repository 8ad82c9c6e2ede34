#pragma once
// The lock and the condition the link's threads and the headless loop wait on: the standard ones
// on POSIX, the system's own slim lock and condition on Windows, where a wait and wake-up through
// the POSIX thread layer costs several times as much.

#if defined(_WIN32)
#include "serial/sync_win32.h"
#else
#include "serial/sync_posix.h"
#endif

#pragma once
// The lock and the condition on POSIX: the standard ones.

#include <condition_variable>
#include <mutex>

namespace ethconf {

using TMutex = std::mutex;
using TCondition = std::condition_variable;

}  // namespace ethconf

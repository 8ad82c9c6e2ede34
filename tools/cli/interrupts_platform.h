#pragma once
// Between the shared interrupt state and the platform file that watches for the signals.

namespace ethconf::cli {

// Called by the platform's watcher for every signal that arrives: the first one is kept, and the
// listener is told each time.
void RecordInterrupt(int signal);

// Makes InterruptDescriptor readable, for the waits that watch it.
void WakeInterruptWaits();

}  // namespace ethconf::cli

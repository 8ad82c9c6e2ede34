#pragma once
// What the exchange sequencer needs of the world around it: the byte link to the module, the
// reply timer and the user's side. The window, the command-line tool and the tests each plug in
// their own.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "protocol/byte_string.h"
#include "protocol/link_error.h"
#include "protocol/machine_state.h"

namespace ethconf {

// The link's three events. All of them run on the main thread: OnPortOpen as the last step of
// the call that opens, OnPortClose as the last step of the call that closes, OnTriggerAvail
// whenever received bytes wait, with the count of unread bytes.
struct TLinkEvents {
  std::function<void()> OnPortOpen;
  std::function<void()> OnPortClose;
  std::function<void(std::uint16_t count)> OnTriggerAvail;
};

// The serial port as the sequencer uses it. Failing operations throw (TLinkError or whatever an
// event handler raised inside the call).
class ISerialPort {
 public:
  virtual ~ISerialPort() = default;
  virtual void SetEvents(TLinkEvents events) = 0;
  // The port to open next; set only while the port is closed.
  virtual void SetComNumber(std::uint16_t port) = 0;
  // True opens (OnPortOpen runs inside the call), false closes (OnPortClose runs inside the
  // call). Asking for the state the port is already in does nothing.
  virtual void SetOpen(bool open) = 0;
  virtual bool Open() const = 0;
  virtual bool CharReady() = 0;
  virtual std::uint8_t GetChar() = 0;
  // Queues the bytes for sending and returns without waiting for transmission.
  virtual void PutString(ByteView data) = 0;
  // From work that runs while an open waits in the background: calls that open off, and it
  // fails soon with the kind Interrupted. A port that opens at once has nothing to call off.
  virtual void InterruptOpen() {}
};

// The reply timer's period: five periods without a byte from the module end a chain.
inline constexpr std::chrono::milliseconds kReplyTimerPeriod{1000};

// The one-second reply timer. Its ticks are delivered to the sequencer's tmMainTimer by the
// owner, on the main thread.
class IReplyTimer {
 public:
  virtual ~IReplyTimer() = default;
  // Enabling a disabled timer starts a fresh period; enabling an enabled one changes nothing.
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool Enabled() const = 0;
};

// How a chain ended, as the sequencer knows it when it is about to report.
enum class TChainEnd {
  ReadDone,     // the token reply came; the read is complete
  WriteDone,    // the last write step was acknowledged
  FactoryDone,  // the factory reset was acknowledged
  Refused,      // the module refused a write step or the factory reset
  TimeOut,      // the module stopped answering (or the link failed, which ends it the same way)
  OpenFailed,   // the port did not open
  CloseFailed,  // the port did not close
  // The owner called the chain off: its port closed before the chain ended by itself, or its
  // open was called off. No box reports it; the owner knows.
  Interrupted,
};

// How a chain ended, as a value.
struct TChainReport {
  TChainEnd end = TChainEnd::Interrupted;
  // The last request sent to the module: the step refused, or awaited when the chain ended
  // early. msNone when nothing was asked of the module.
  TMachineState lastRequest = msNone;
  // The link's failure that ended the chain: the open or close that failed, or the failure of
  // the device that ended the wait for the module (a TimeOut end). None when the module was
  // merely silent, or nothing failed.
  std::optional<TLinkFailure> linkFailure;
  // For a write, in write order: the steps the module acknowledged, and those it did not, the
  // refused or awaited one first.
  std::vector<TMachineState> taken{};
  std::vector<TMachineState> pending{};
};

// The box that reports the end, in the system's own words: "Odczyt konfiguracji z urządzenia
// zakończony powodzeniem.", "Urządzenie nie odpowiada!", ...; empty for an interrupted chain,
// which has no box. Every front end picks its words for an end by the end, never by this text.
std::string_view ChainEndText(TChainEnd end);

// The user's side: status bar, busy state, message boxes and the editor.
class ISequencerUi {
 public:
  virtual ~ISequencerUi() = default;
  // Told just before the box that reports how the chain ended (before RecordsToEditor after a
  // read), after the sequencer's owner heard the whole report; a chain called off has no box
  // and tells nothing here.
  virtual void ChainEnding(TChainEnd /*end*/) {}
  // Status panels 0 to 4.
  virtual void SetStatusText(int panel, std::string_view text) = 0;
  virtual void LockControls() = 0;
  virtual void UnlockControls() = 0;
  // Saves the current cursor, shows the busy one and processes pending events once.
  virtual void ShowBusyCursor() = 0;
  // Puts the saved cursor back and processes pending events once.
  virtual void RestoreCursor() = 0;
  // Puts the saved cursor back without processing any event (the time-out path).
  virtual void ResetCursor() = 0;
  // Modal boxes; they return once the user has closed them, and may run pending events meanwhile.
  virtual void ShowError(std::string_view text) = 0;
  virtual void ShowInformation(std::string_view text) = 0;
  // Shows the records in the editor; may throw a conversion error.
  virtual void RecordsToEditor() = 0;
  virtual void ProcessPendingEvents() = 0;
};

}  // namespace ethconf

#pragma once
// How one device operation ended, as a value: what kind of end, the texts the window shows for
// it, and for a write which of its five steps the module took.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/link_error.h"
#include "protocol/machine_state.h"
#include "protocol/sequencer_ports.h"

namespace ethconf {

enum class TOperation { Read, Write, FactoryReset };

enum class TOutcomeKind {
  Success,
  Refused,      // the module refused a write step or the factory reset
  TimeOut,      // five ticks without a byte from the module
  Unplugged,    // the link failed while the module was awaited; the chain ended at once
  PortError,    // the port did not open
  CloseError,   // the port did not close
  Interrupted,  // the owner ended the operation before its chain did
};

// Why a port did not open.
enum class TPortErrorKind { None, Missing, Busy, NoPermission, Network, Other };

struct TSessionOutcome {
  TOperation operation = TOperation::Read;
  TOutcomeKind kind = TOutcomeKind::Interrupted;
  TPortErrorKind portError = TPortErrorKind::None;
  // The step that was awaited when the chain ended early, or the one the module refused;
  // msNone after a success or a port that did not open.
  TMachineState step = msNone;
  // Received bytes that formed no frame, one per error shown.
  std::size_t frameErrors = 0;
  // How the chain ended, as the sequencer reported it; none for an interrupted operation.
  std::optional<TChainEnd> end;
  // The system's own text, as its box shows it (ChainEndText(*end)); empty for an interrupted
  // operation.
  std::string text;
  // The link's own text for the cause (a failed open or close, a device that failed); may be
  // empty. Its kind, its reason in the system's or the link's words ("Connection refused"), and
  // what the other side said, when it said anything.
  std::string cause;
  TLinkErrorKind linkError = TLinkErrorKind::Other;
  std::string reason;
  std::string peerText;
  // For a write that ended early, in write order: the steps the module acknowledged; the step
  // whose request went out without an answer (the module may or may not have taken it); and the
  // steps it did not take (refused, or never sent).
  std::vector<TMachineState> written;
  std::vector<TMachineState> unconfirmed;
  std::vector<TMachineState> notWritten;

  bool Ok() const { return kind == TOutcomeKind::Success; }
  // A write that ended before its last step was acknowledged, after its port had opened.
  bool PartialWrite() const {
    return operation == TOperation::Write && !Ok() &&
           written.size() + unconfirmed.size() + notWritten.size() > 0;
  }
};

// The stable word for the outcome in machine-readable output: "ok", "refused", "timeout",
// "unplugged", "port-missing", "port-busy", "no-permission", "network", "port-error",
// "close-error", "interrupted".
std::string_view OutcomeCode(const TSessionOutcome& outcome);

// Why a port did not open, from the link's kind; device is what the port number led to (a
// network port's URL, a device path, or empty for none).
TPortErrorKind PortErrorKindOf(std::string_view device, TLinkErrorKind linkError);

// The write steps in the order the write command queues them.
const std::vector<TMachineState>& WriteStepOrder();

// The record a write step sends, as the window's group names it: "Połączenie", "Serwer danych",
// "Serwer NTP", "Odczyt danych", "Hasło logowania".
std::string_view WriteStepCaption(TMachineState step);
// The record a write step sends, by its name in the configuration's JSON form: "Config",
// "REST", "NTP", "Period", "Password".
std::string_view WriteStepRecord(TMachineState step);
// The window's informative text for a write that ended early: which records the module took and
// which it did not.
std::string PartialWriteText(const TSessionOutcome& outcome);
// The window's words for a device lost while a module was awaited, by the link's kind; the
// trace keeps the link's own text.
std::string LostDeviceText(TLinkErrorKind kind);
// What the window's failure box shows below its text: why the device was lost, and the records
// of a write that ended early; empty for anything else.
std::string FailureDetailText(const TSessionOutcome& outcome);

}  // namespace ethconf

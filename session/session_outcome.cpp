/*
 * Turns the end of a device operation into the stable machine-readable code and the window's
 * texts, and maps each write step to its caption and record name. One table pairs the five write
 * steps with both names, and NamesOf searches it in order. The two name functions return an empty
 * view for a step the table lacks. FailureDetailText joins LostDeviceText, for an unplugged
 * outcome, with PartialWriteText, for a write that ended early.
 */
#include "session/session_outcome.h"

#include "serial/network_address.h"

namespace ethconf {
namespace {

struct TWriteStepNames {
  TMachineState step;
  std::string_view caption;
  std::string_view record;
};

// A step absent from this table gets an empty caption and an empty record from the functions
// below.
constexpr TWriteStepNames kWriteStepNames[] = {
    {msWriteConfig, "Połączenie", "Config"},
    {msWriteREST, "Serwer danych", "REST"},
    {msWriteNTP, "Serwer NTP", "NTP"},
    {msWritePeriod, "Odczyt danych", "Period"},
    {msWriteLoginPassword, "Hasło logowania", "Password"},
};

const TWriteStepNames* NamesOf(TMachineState step) {
  for (const TWriteStepNames& names : kWriteStepNames) {
    if (names.step == step) {
      return &names;
    }
  }
  return nullptr;
}

// Joins captions with ", ", so {msWriteConfig, msWriteNTP} gives "Połączenie, Serwer NTP". An
// empty list gives "brak", so each line of PartialWriteText still names something.
std::string CaptionList(const std::vector<TMachineState>& steps) {
  std::string list;
  for (TMachineState step : steps) {
    if (!list.empty()) {
      list += ", ";
    }
    list += WriteStepCaption(step);
  }
  return list.empty() ? "brak" : list;
}

}  // namespace

// The first switch returns for every kind but PortError, which falls through to the second switch
// on portError. None and Other both end at "port-error".
std::string_view OutcomeCode(const TSessionOutcome& outcome) {
  switch (outcome.kind) {
    case TOutcomeKind::Success:
      return "ok";
    case TOutcomeKind::Refused:
      return "refused";
    case TOutcomeKind::TimeOut:
      return "timeout";
    case TOutcomeKind::Unplugged:
      return "unplugged";
    case TOutcomeKind::CloseError:
      return "close-error";
    case TOutcomeKind::Interrupted:
      return "interrupted";
    case TOutcomeKind::PortError:
      break;
  }
  switch (outcome.portError) {
    case TPortErrorKind::Missing:
      return "port-missing";
    case TPortErrorKind::Busy:
      return "port-busy";
    case TPortErrorKind::NoPermission:
      return "no-permission";
    case TPortErrorKind::Network:
      return "network";
    case TPortErrorKind::None:
    case TPortErrorKind::Other:
      break;
  }
  return "port-error";
}

// Missing, Busy and NoPermission map one to one. Any other kind counts as Network when
// IsServerKind holds or the device parses as a network address; otherwise it is Other.
TPortErrorKind PortErrorKindOf(std::string_view device, TLinkErrorKind linkError) {
  switch (linkError) {
    case TLinkErrorKind::Missing:
      return TPortErrorKind::Missing;
    case TLinkErrorKind::Busy:
      return TPortErrorKind::Busy;
    case TLinkErrorKind::NoPermission:
      return TPortErrorKind::NoPermission;
    default:
      break;
  }
  if (IsServerKind(linkError) || ParseNetworkAddress(std::string(device))) {
    return TPortErrorKind::Network;
  }
  return TPortErrorKind::Other;
}

// A function-local static, built on the first call, so the returned reference stays valid for the
// program's whole run.
const std::vector<TMachineState>& WriteStepOrder() {
  static const std::vector<TMachineState> order = {msWriteConfig, msWriteREST, msWriteNTP,
                                                   msWritePeriod, msWriteLoginPassword};
  return order;
}

std::string_view WriteStepCaption(TMachineState step) {
  const TWriteStepNames* names = NamesOf(step);
  return names != nullptr ? names->caption : std::string_view();
}

std::string_view WriteStepRecord(TMachineState step) {
  const TWriteStepNames* names = NamesOf(step);
  return names != nullptr ? names->record : std::string_view();
}

// With written {Config, REST}, unconfirmed {NTP} and notWritten {Period, Password}, this gives
// three lines. The unconfirmed line is dropped when its list is empty; the other two always
// appear, with "brak" for an empty list.
std::string PartialWriteText(const TSessionOutcome& outcome) {
  std::string text = "Zapisane w urządzeniu: " + CaptionList(outcome.written) + ".";
  if (!outcome.unconfirmed.empty()) {
    text += "\nBez potwierdzenia: " + CaptionList(outcome.unconfirmed) + ".";
  }
  text += "\nNiezapisane: " + CaptionList(outcome.notWritten) + ".";
  return text;
}

std::string LostDeviceText(TLinkErrorKind kind) {
  switch (kind) {
    case TLinkErrorKind::HungUp:
      return "Połączenie z urządzeniem zostało przerwane.";
    case TLinkErrorKind::ClosedByPeer:
      return "Serwer zamknął połączenie.";
    case TLinkErrorKind::TakesNoData:
      return "Serwer nie odbiera wysyłanych danych.";
    case TLinkErrorKind::Flooded:
      return "Port przysyła więcej danych, niż program może przyjąć.";
    case TLinkErrorKind::WriteFailed:
      return "Błąd zapisu do portu.";
    default:
      return "Błąd odczytu z portu.";
  }
}

std::string FailureDetailText(const TSessionOutcome& outcome) {
  std::string detail =
      outcome.kind == TOutcomeKind::Unplugged ? LostDeviceText(outcome.linkError) : std::string();
  // The newline goes in only when both parts are present, so neither part ever starts or ends with
  // a blank line.
  if (outcome.PartialWrite()) {
    if (!detail.empty()) {
      detail += '\n';
    }
    detail += PartialWriteText(outcome);
  }
  return detail;
}

}  // namespace ethconf

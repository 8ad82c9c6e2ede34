#include "app/open_failure_text.h"

#include <filesystem>
#include <optional>
#include <string_view>

#include "serial/network_address.h"

namespace ethconf {
namespace {

// "127.0.0.1:4001", "[::1]:4001", "serwer.local:4001".
std::string ServerName(const TNetworkAddress& address) {
  const bool v6 = address.Host.find(':') != std::string::npos;
  return (v6 ? "[" + address.Host + "]" : address.Host) + ":" + std::to_string(address.Port);
}

// The sentence for what the link saw of the server; what the server said, if anything, follows
// on a line of its own, quoted: its words are its own and decide nothing.
std::string NetworkSentence(const TNetworkAddress& address, const TSessionOutcome& outcome) {
  const std::string server = ServerName(address);
  std::string sentence;
  switch (outcome.linkError) {
    case TLinkErrorKind::Refused:
      sentence = "Serwer " + server + " odrzucił połączenie.";
      break;
    case TLinkErrorKind::UnknownHost:
      sentence = "Nie można ustalić adresu serwera " + server + ".";
      break;
    case TLinkErrorKind::NoAnswer:
      sentence = "Serwer " + server + " nie odpowiada.";
      break;
    case TLinkErrorKind::NoComPortOption:
      sentence = "Serwer " + server + " nie obsługuje zdalnego ustawiania portu (RFC 2217).";
      break;
    case TLinkErrorKind::SettingsUnconfirmed:
      sentence = "Serwer " + server + " nie potwierdził ustawień portu.";
      break;
    case TLinkErrorKind::SettingsRefused:
      sentence = "Serwer " + server + " nie przyjął ustawień portu.";
      break;
    case TLinkErrorKind::ClosedByPeer:
      sentence = "Serwer " + server + " zamknął połączenie.";
      break;
    default:
      sentence = "Nie można połączyć się z serwerem " + server + ".";
      break;
  }
  if (!outcome.peerText.empty()) {
    sentence += "\nSerwer przysłał: „" + outcome.peerText + "”.";
  }
  return sentence;
}

}  // namespace

std::string ShownDevice(const std::string& device) {
  if (device.empty() || IsNetworkPortName(device)) {
    return device;
  }
  // "\\.\COM69" is how the program reaches COM 69 on Windows; the user knows it as the port
  // itself, and the trace keeps the device name.
  if (device.starts_with("\\\\.\\COM")) {
    return {};
  }
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(device, error);
  return error ? device : resolved.string();
}

std::string OpenFailureText(const TSessionOutcome& outcome, int port, const std::string& device) {
  if (outcome.kind != TOutcomeKind::PortError) {
    return {};
  }
  const std::optional<TNetworkAddress> network = ParseNetworkAddress(device);
  if (network) {
    return NetworkSentence(*network, outcome);
  }
  // "COM 33 (/dev/ttyUSB0)": the device the number led to, when it led to one.
  const std::string named =
      "COM " + std::to_string(port) + (device.empty() ? std::string() : " (" + device + ")");
  switch (outcome.portError) {
    case TPortErrorKind::Missing:
      return "Port " + named + " nie istnieje.";
    case TPortErrorKind::Busy:
      return "Port " + named + " jest zajęty przez inny program.";
    case TPortErrorKind::NoPermission:
      return "Brak uprawnień do portu " + named +
             ". Dodaj użytkownika do grupy dialout i zaloguj się ponownie.";
    case TPortErrorKind::Network:
    case TPortErrorKind::None:
    case TPortErrorKind::Other:
      break;
  }
  return "Nie można otworzyć portu " + named + ".";
}

}  // namespace ethconf

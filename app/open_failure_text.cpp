#include "app/open_failure_text.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string_view>

#include "serial/network_address.h"

namespace ethconf {
namespace {

// What the link's text for a network port says went wrong, and the sentence for it. The texts
// the link writes itself are matched; of the system's own texts only a refusal is told apart.
struct TNetworkCause {
  std::string_view linkText;
  std::string_view before;  // the sentence is before + server + after
  std::string_view after;
};

constexpr TNetworkCause kNetworkCauses[] = {
    {"refused it", "Serwer ", " odrzucił połączenie."},
    {"connection refused", "Serwer ", " odrzucił połączenie."},
    {"połączenie odrzucone", "Serwer ", " odrzucił połączenie."},
    {"unknown host", "Nie można ustalić adresu serwera ", "."},
    {"name service did not answer", "Nie można ustalić adresu serwera ", "."},
    {"no answer within", "Serwer ", " nie odpowiada."},
    {"com port option", "Serwer ", " nie obsługuje zdalnego ustawiania portu (RFC 2217)."},
    {"did not confirm the line settings", "Serwer ", " nie potwierdził ustawień portu."},
    {"did not accept the", "Serwer ", " nie przyjął ustawień portu."},
    {"closed the connection", "Serwer ", " zamknął połączenie."},
};

std::string Lowercase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// "127.0.0.1:4001", "[::1]:4001", "serwer.local:4001".
std::string ServerName(const TNetworkAddress& address) {
  const bool v6 = address.Host.find(':') != std::string::npos;
  return (v6 ? "[" + address.Host + "]" : address.Host) + ":" + std::to_string(address.Port);
}

std::string NetworkSentence(const TNetworkAddress& address, const std::string& cause) {
  const std::string lower = Lowercase(cause);
  for (const TNetworkCause& each : kNetworkCauses) {
    if (lower.find(each.linkText) != std::string::npos) {
      return std::string(each.before) + ServerName(address) + std::string(each.after);
    }
  }
  return "Nie można połączyć się z serwerem " + ServerName(address) + ".";
}

}  // namespace

std::string ShownDevice(const std::string& device) {
  if (device.empty() || IsNetworkPortName(device)) {
    return device;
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
    return NetworkSentence(*network, outcome.cause);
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

#pragma once
// The serial device behind a serial device server, reached over the network.

#include <memory>
#include <string>

#include "serial/line_settings.h"
#include "serial/serial_device.h"

namespace ethconf {

class TOpenInterrupt;

// Connects to the port named by url (rfc2217://host:port or tcp://host:port) and, with RFC
// 2217, has the server apply the line settings and purge its buffers. Throws TLinkError with
// the cause: a malformed name, an unknown host, a refused or unanswered connection, a server
// that does not take up or confirm the COM port option, or one that closes the connection. Called
// off through interrupt, it fails soon with link_texts::kOpenInterrupted.
std::unique_ptr<ISerialDevice> OpenNetworkDevice(const std::string& url,
                                                 const TLineSettings& settings,
                                                 TOpenInterrupt* interrupt = nullptr);

}  // namespace ethconf

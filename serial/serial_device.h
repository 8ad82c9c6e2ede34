#pragma once
// The platform side of the serial link: one open serial device.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "protocol/byte_string.h"
#include "protocol/link_error.h"
#include "serial/line_settings.h"

namespace ethconf {

class TOpenInterrupt;

// One serial device, opened exclusively and configured. Waits and transfers may run on several
// threads at once; Interrupt ends every wait, for good, so the link's threads can stop.
class ISerialDevice {
 public:
  enum class TWait { Ready, Interrupted, TimedOut, HungUp };
  struct TTransfer {
    std::size_t Count = 0;  // bytes moved; 0 when nothing could be moved right now
    bool Failed = false;
  };

  virtual ~ISerialDevice() = default;
  // Blocks until input has arrived (Ready), the line has gone (HungUp) or Interrupt was called.
  virtual TWait WaitForInput() = 0;
  // Blocks until output can be accepted, the limit has passed, the line has gone, or Interrupt
  // or WakeWriter was called (both Interrupted).
  virtual TWait WaitForOutput(std::chrono::milliseconds limit) = 0;
  // Reads what has arrived, without waiting. A read may yield no byte while more waits (a
  // network port's receive that held Telnet commands alone); the next wait then ends at once.
  virtual TTransfer Read(std::span<std::uint8_t> into) = 0;
  // Writes what the driver accepts now, without waiting.
  virtual TTransfer Write(ByteView data) = 0;
  // Discard the driver's queued input or output.
  virtual void PurgeInput() = 0;
  virtual void PurgeOutput() = 0;
  // Ends the current and every later wait of any thread.
  virtual void Interrupt() = 0;
  // Ends the writer's current output wait once (a flush).
  virtual void WakeWriter() = 0;
  // Applies once more, to the open device, what a driver may have reset since it was configured:
  // no flow control, the XON and XOFF characters and the DTR and RTS levels. Throws TLinkError
  // when the device refuses.
  virtual void ApplyLineControl(const TLineSettings& settings) = 0;
  // Why the last failed transfer failed, when the device can say more than the link's own text
  // (a network port: ClosedByPeer, "the server closed the connection"); an empty text otherwise.
  virtual TLinkFailure FailureCause() const { return {}; }
};

// Opens and configures the named device. Throws TLinkError: Missing ("ie_BadId - Specified
// comport doesn't exist") when it does not exist, Busy ("ie_Open - device already open") when
// another program holds it, or another kind with a text naming the device and the cause.
std::unique_ptr<ISerialDevice> OpenSerialDevice(const std::string& name,
                                                const TLineSettings& settings);

// Opens what a device name names: a port on a serial device server for a URL such as
// rfc2217://host:port or tcp://host:port, otherwise the local serial device. A network port's
// open that is called off through interrupt fails soon with link_texts::kOpenInterrupted; a local
// device opens without waiting.
std::unique_ptr<ISerialDevice> OpenDevice(const std::string& name, const TLineSettings& settings,
                                          TOpenInterrupt* interrupt = nullptr);

// The error for an open refused with the system error code (errno on POSIX), with its kind.
TLinkError OpenError(const std::string& name, int systemError);

}  // namespace ethconf

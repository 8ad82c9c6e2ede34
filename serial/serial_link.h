#pragma once
// The byte link to the module over a numbered serial port.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "protocol/byte_string.h"
#include "protocol/sequencer_ports.h"
#include "serial/line_settings.h"
#include "serial/main_thread_queue.h"
#include "serial/port_names.h"

namespace ethconf {

class ISerialDevice;
class TOpenInterrupt;
class TParkedThreads;

// TSerialLink opens the serial port numbered ComNumber, sends byte strings without waiting for
// them to be transmitted, collects received bytes on three background threads (TReadThread,
// TWriteThread, TDispThread; started at the first open, parked while the port is closed, ended
// with the link) and hands them to the main thread as OnTriggerAvail notifications
// through the main-thread queue, one at a time, each for at most the hand-over limit of its line
// settings (3000 ms by default).
// Every call is made on the main thread, and every event and failure report runs there.
// Errors are thrown as TLinkError with their kind and the link's own text.
class TSerialLink final : public ISerialPort {
 public:
  // Names the device to open for a port number; empty when the number names no device.
  using TDeviceNamer = std::function<std::string(std::uint16_t port)>;
  // Called on the main thread with the failure's kind and "Device read error" or "Device write
  // error", followed by the device's cause when it names one.
  using TFailureHandler = std::function<void(const TLinkFailure& failure)>;

  // The queue must outlive the link. The namer defaults to the platform's port map.
  explicit TSerialLink(IMainThreadQueue& mainThread, TDeviceNamer deviceName = DeviceNameForPort);
  // Closes an open port without raising OnPortClose.
  ~TSerialLink() override;
  TSerialLink(const TSerialLink&) = delete;
  TSerialLink& operator=(const TSerialLink&) = delete;

  void SetEvents(TLinkEvents events) override;
  // Set only while the port is closed; 0 (the default) names no port.
  void SetComNumber(std::uint16_t port) override;
  std::uint16_t ComNumber() const { return m_comNumber; }
  // Set only while the port is closed; used from the next open on.
  void SetLineSettings(const TLineSettings& settings);
  const TLineSettings& LineSettings() const { return m_settings; }
  // The handler of a background failure (the device failed while open). It runs on the main
  // thread as soon as the failure is seen, unless a close has begun by then; the threads have
  // stopped, the port stays open until it is closed, and no further notification comes.
  void SetOnFailure(TFailureHandler handler);

  // Set only while the port is closed. On (off by default), an open waits for the device on a
  // thread of its own and meanwhile runs the main thread's pending work, as a close does: a
  // window goes on painting and taking input while a network port connects, and a handler that
  // runs meanwhile may call the open off with InterruptOpen. Off, the calling thread waits.
  void SetOpenInBackground(bool inBackground) { m_openInBackground = inBackground; }

  // True opens (OnPortOpen runs inside the call, with Open() already true), false closes
  // (OnPortClose runs inside the call, after the device has been released). Asking for the
  // state the port is in, or anything while it opens or closes, does nothing. A failed open, or
  // an OnPortOpen handler that throws, leaves the port closed and throws, without OnPortClose.
  // While closing, and while opening in the background, pending main-thread work runs inside
  // the call; the link must not be destroyed by it. An error that work raises while the device
  // opens calls the open off and comes out of the call.
  void SetOpen(bool open) override;
  bool Open() const override { return m_open; }
  // True while an open in the background waits for the device.
  bool Opening() const { return m_openInterrupt != nullptr; }
  // Main thread, from work that runs while an open in the background waits: calls the open off.
  // Its waits for the name service, the server's answer or its negotiation end soon, and the
  // open fails with link_texts::kOpenInterrupted. Nothing happens when no open waits.
  void InterruptOpen() override;
  // Whether an unread byte is available; false while closing. Throws when closed.
  bool CharReady() override;
  // Takes the next unread byte; 0 while closing. Throws when closed or with no unread byte.
  std::uint8_t GetChar() override;
  // Queues the whole string for sending; nothing while closing. Throws when closed or when the
  // output buffer lacks the room (then nothing is queued).
  void PutString(ByteView data) override;
  // The bytes taken from the device since the port opened, whether notified yet or not; 0 while
  // closed. A test that plays the device sees by it that its bytes have reached the link.
  std::uint64_t BytesReceived() const;

 private:
  class TOpenPort;  // what exists only while the port is open: device, buffers, threads
  struct TTarget;

  void DoOpen();
  std::unique_ptr<ISerialDevice> OpenInBackground(const std::string& name);
  void DoClose();
  void RunNotification(const TTarget& target, std::uint64_t number, std::uint16_t count);
  void ReportFailure(const TLinkFailure& failure);

  IMainThreadQueue& m_mainThread;
  TDeviceNamer m_deviceName;
  TLinkEvents m_events;
  TFailureHandler m_onFailure;
  std::uint16_t m_comNumber = 0;
  TLineSettings m_settings;
  bool m_open = false;
  bool m_closing = false;
  bool m_openInBackground = false;
  // What calls off the open that waits in the background; null at any other time.
  TOpenInterrupt* m_openInterrupt = nullptr;
  // Declared before the open port, which uses them, so they outlast it.
  std::unique_ptr<TParkedThreads> m_threads;
  std::unique_ptr<TOpenPort> m_openPort;
  std::shared_ptr<TTarget> m_target;
};

}  // namespace ethconf

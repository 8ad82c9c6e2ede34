// The serial device on Windows: a COM port opened for overlapped I/O. Every wait also waits for
// the stop event, so a close ends all of them at once.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <string>
#include <utility>
#include <vector>

#include "protocol/sequencer_ports.h"
#include "protocol/win32_text.h"
#include "serial/link_texts.h"
#include "serial/serial_device.h"

namespace ethconf {
namespace {

constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;

// "ie_Config - cannot configure \\.\COM5: …", with the system's words as the reason.
TLinkError SystemError(TLinkErrorKind kind, const std::string& what, const std::string& name,
                       DWORD error) {
  const std::string reason = win32::ErrorText(error);
  return TLinkError(kind, what + " " + name + ": " + reason, reason);
}

// A kernel handle closed when it goes.
class THandle {
 public:
  explicit THandle(HANDLE handle = nullptr) : m_handle(handle) {}
  ~THandle() {
    if (Valid()) {
      CloseHandle(m_handle);
    }
  }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  HANDLE Get() const { return m_handle; }
  bool Valid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }

 private:
  HANDLE m_handle;
};

// One overlapped transfer slot with its own manual-reset event. Each slot is used by one thread
// only, so a transfer never shares its OVERLAPPED with another.
struct TOverlapped {
  TOverlapped() : Event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    Overlapped.hEvent = Event.Get();
  }
  THandle Event;
  OVERLAPPED Overlapped{};

  OVERLAPPED* Start() {
    const HANDLE event = Overlapped.hEvent;
    Overlapped = OVERLAPPED{};
    Overlapped.hEvent = event;
    ResetEvent(event);
    return &Overlapped;
  }
};

// A transfer the purge or the close aborted moved nothing and is no failure; any other error is
// one (an unplugged adapter, or under wine a pseudo-terminal whose other side has gone:
// ERROR_BROKEN_PIPE).
ISerialDevice::TTransfer Failure(DWORD error) {
  if (error == ERROR_OPERATION_ABORTED) {
    return {};
  }
  return {0, true};
}

// No flow control of any kind, the XON and XOFF characters, DTR and RTS as plain levels.
void SetLineControl(DCB& dcb, const TLineSettings& settings) {
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = settings.DTR ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
  dcb.fRtsControl = settings.RTS ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
}

// A port without modem lines (a pseudo-terminal under wine) refuses these; the levels are also
// part of the state set with SetLineControl.
void SetModemLines(HANDLE port, const TLineSettings& settings) {
  EscapeCommFunction(port, settings.DTR ? SETDTR : CLRDTR);
  EscapeCommFunction(port, settings.RTS ? SETRTS : CLRRTS);
}

// Windows opens a COM port for one handle at a time and refuses the next open with access denied;
// wine does not, and would let two links share a port. So every open also holds a named marker
// for the device, and a marker that already exists names the port busy.
HANDLE ClaimMarker(const std::string& name) {
  std::wstring marker = L"Local\\ethconf-serial-";
  for (wchar_t c : win32::Utf8ToWide(name)) {
    marker += c == L'\\' ? L'_' : static_cast<wchar_t>(std::towupper(c));
  }
  const HANDLE handle = CreateMutexW(nullptr, FALSE, marker.c_str());
  if (handle != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(handle);
    throw TLinkError(TLinkErrorKind::Busy, link_texts::kAlreadyOpen);
  }
  return handle;
}

class TWin32SerialDevice final : public ISerialDevice {
 public:
  TWin32SerialDevice(std::string name, HANDLE marker, HANDLE port)
      : m_name(std::move(name)),
        m_marker(marker),
        m_port(port),
        m_stop(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        m_writerWake(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

  // The threads have ended; a write the writer gave up may still be in flight, and the system
  // must be done with its buffer before the buffer goes.
  ~TWin32SerialDevice() override {
    if (m_writePending) {
      CancelIoEx(m_port.Get(), &m_write.Overlapped);
      DWORD ignored = 0;
      GetOverlappedResult(m_port.Get(), &m_write.Overlapped, &ignored, TRUE);
    }
  }

  bool Created() const {
    return m_stop.Valid() && m_writerWake.Valid() && m_wait.Event.Valid() && m_read.Event.Valid() &&
           m_write.Event.Valid();
  }
  HANDLE Port() const { return m_port.Get(); }

  // The reader's wait. Bytes already queued count at once; otherwise a read of one byte waits
  // for the next byte, which is kept for the Read that follows. A pending read ends as soon as a
  // byte is there, on Windows as under wine, where the device-event wait (EV_RXCHAR) reports
  // arriving bytes several milliseconds late on a busy machine, and at times when none came.
  TWait WaitForInput() override {
    for (;;) {
      if (Stopped()) {
        return TWait::Interrupted;
      }
      if (m_held.load()) {
        return TWait::Ready;
      }
      COMSTAT status{};
      DWORD errors = 0;
      if (!ClearCommError(m_port.Get(), &errors, &status)) {
        return Stopped() ? TWait::Interrupted : TWait::HungUp;
      }
      if (status.cbInQue > 0) {
        return TWait::Ready;
      }
      OVERLAPPED* overlapped = m_wait.Start();
      if (!ReadFile(m_port.Get(), &m_heldByte, 1, nullptr, overlapped) &&
          GetLastError() != ERROR_IO_PENDING) {
        return Stopped() ? TWait::Interrupted : TWait::HungUp;
      }
      if (!AwaitOrCancel(m_wait)) {
        return TWait::Interrupted;
      }
      DWORD count = 0;
      if (!GetOverlappedResult(m_port.Get(), overlapped, &count, FALSE)) {
        // A purge of the input aborts the read and ends nothing.
        if (GetLastError() == ERROR_OPERATION_ABORTED && !Stopped()) {
          continue;
        }
        return Stopped() ? TWait::Interrupted : TWait::HungUp;
      }
      if (count == 1) {
        m_held = true;
      }
    }
  }

  TWait WaitForOutput(std::chrono::milliseconds limit) override {
    // The stop and the writer's wake come before a completed write, as a flush must win.
    const HANDLE handles[] = {m_stop.Get(), m_writerWake.Get(), m_write.Event.Get()};
    const DWORD count = m_writePending ? 3 : 2;
    const DWORD woken = WaitForMultipleObjects(
        count, handles, FALSE, m_writePending ? static_cast<DWORD>(limit.count()) : 0);
    switch (woken) {
      case WAIT_OBJECT_0:
      case WAIT_OBJECT_0 + 1:
        return TWait::Interrupted;
      case WAIT_OBJECT_0 + 2:
        return TWait::Ready;
      case WAIT_TIMEOUT:
        return m_writePending ? TWait::TimedOut : TWait::Ready;
      default:
        return TWait::HungUp;
    }
  }

  // Without read timeouts a read ends only once its buffer is full, so it asks for no more than
  // has arrived: the byte the wait kept, then what the input queue holds. A failure after the
  // kept byte is left for the next read to report.
  TTransfer Read(std::span<std::uint8_t> into) override {
    std::size_t count = 0;
    if (!into.empty() && m_held.exchange(false)) {
      into[0] = m_heldByte;
      count = 1;
    }
    COMSTAT status{};
    DWORD errors = 0;
    if (!ClearCommError(m_port.Get(), &errors, &status)) {
      return count > 0 ? TTransfer{count, false} : Failure(GetLastError());
    }
    const DWORD wanted =
        static_cast<DWORD>(std::min<std::size_t>(status.cbInQue, into.size() - count));
    if (wanted == 0) {
      return {count, false};
    }
    OVERLAPPED* overlapped = m_read.Start();
    if (!ReadFile(m_port.Get(), into.data() + count, wanted, nullptr, overlapped) &&
        GetLastError() != ERROR_IO_PENDING) {
      return count > 0 ? TTransfer{count, false} : Failure(GetLastError());
    }
    if (!AwaitOrCancel(m_read)) {
      return {count, false};
    }
    DWORD read = 0;
    if (!GetOverlappedResult(m_port.Get(), overlapped, &read, FALSE)) {
      return count > 0 ? TTransfer{count, false} : Failure(GetLastError());
    }
    return {count + read, false};
  }

  // Hands the bytes to the driver. A write in flight is looked at first: its count is reported
  // only once it has completed, and until then the caller offers the same bytes again. After a
  // purge of the output, a write still on record belongs to the discarded output: it is awaited
  // (the purge aborted it) and dropped, and the bytes offered now are written instead.
  TTransfer Write(ByteView data) override {
    if (m_writePending) {
      const bool purged = m_outputPurged.exchange(false);
      const TTransfer previous = CollectWrite(purged);
      if (m_writePending) {
        return {};
      }
      if (!purged) {
        return previous;
      }
    }
    m_outputPurged = false;
    m_writeBuffer.assign(data.begin(), data.end());
    OVERLAPPED* overlapped = m_write.Start();
    if (!WriteFile(m_port.Get(), m_writeBuffer.data(), static_cast<DWORD>(m_writeBuffer.size()),
                   nullptr, overlapped) &&
        GetLastError() != ERROR_IO_PENDING) {
      return Failure(GetLastError());
    }
    m_writePending = true;
    return CollectWrite(false);
  }

  void PurgeInput() override {
    PurgeComm(m_port.Get(), PURGE_RXABORT | PURGE_RXCLEAR);
    m_held = false;
  }

  void PurgeOutput() override {
    m_outputPurged = true;
    PurgeComm(m_port.Get(), PURGE_TXABORT | PURGE_TXCLEAR);
  }

  // Every wait also waits for the stop event, and cancels its transfer when it comes.
  void Interrupt() override { SetEvent(m_stop.Get()); }

  void WakeWriter() override { SetEvent(m_writerWake.Get()); }

  void ApplyLineControl(const TLineSettings& settings) override {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(m_port.Get(), &dcb)) {
      throw SystemError(TLinkErrorKind::LineSettings, "ie_Config - cannot configure", m_name,
                        GetLastError());
    }
    SetLineControl(dcb, settings);
    if (!SetCommState(m_port.Get(), &dcb)) {
      throw SystemError(TLinkErrorKind::LineSettings, "ie_Config - cannot configure", m_name,
                        GetLastError());
    }
    SetModemLines(m_port.Get(), settings);
  }

 private:
  bool Stopped() const { return WaitForSingleObject(m_stop.Get(), 0) == WAIT_OBJECT_0; }

  // Waits for the slot's transfer or the stop. On the stop the transfer is cancelled and
  // awaited, so the system no longer touches its buffer; false then.
  bool AwaitOrCancel(TOverlapped& slot) {
    const HANDLE handles[] = {slot.Event.Get(), m_stop.Get()};
    if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0) {
      return true;
    }
    CancelIoEx(m_port.Get(), &slot.Overlapped);
    DWORD ignored = 0;
    GetOverlappedResult(m_port.Get(), &slot.Overlapped, &ignored, TRUE);
    return false;
  }

  // The outcome of the write in flight, awaited when wait is true. While it is still in flight
  // it stays on record and nothing is reported moved.
  TTransfer CollectWrite(bool wait) {
    DWORD count = 0;
    if (GetOverlappedResult(m_port.Get(), &m_write.Overlapped, &count, wait ? TRUE : FALSE)) {
      m_writePending = false;
      return {count, false};
    }
    const DWORD error = GetLastError();
    if (error == ERROR_IO_INCOMPLETE) {
      return {};
    }
    m_writePending = false;
    return Failure(error);
  }

  std::string m_name;
  THandle m_marker;  // released last, once the port is closed
  THandle m_port;
  THandle m_stop;
  THandle m_writerWake;
  TOverlapped m_wait;   // the reader's one-byte read that waits for input
  TOverlapped m_read;   // the reader's transfers
  TOverlapped m_write;  // the writer's transfers
  // The byte the reader's wait took, kept for its next Read; the main thread's purge drops it.
  std::uint8_t m_heldByte = 0;
  std::atomic<bool> m_held{false};
  std::vector<std::uint8_t> m_writeBuffer;
  bool m_writePending = false;
  std::atomic<bool> m_outputPurged{false};
};

// 8N1 at the given speed, no flow control of any kind, DTR and RTS as plain levels, no read or
// write timeouts, and a port that starts empty.
void Configure(HANDLE port, const std::string& name, const TLineSettings& settings) {
  if (!SetupComm(port, settings.InSize, settings.OutSize)) {
    throw SystemError(TLinkErrorKind::LineSettings, "ie_Config - cannot configure", name,
                      GetLastError());
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(port, &dcb)) {
    throw SystemError(TLinkErrorKind::LineSettings, "ie_Config - cannot configure", name,
                      GetLastError());
  }
  dcb.BaudRate = settings.Baud;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fNull = FALSE;
  // A line error must not halt every later transfer until someone clears it.
  dcb.fAbortOnError = FALSE;
  dcb.XonLim = 0;
  dcb.XoffLim = 4096;
  SetLineControl(dcb, settings);
  if (!SetCommState(port, &dcb)) {
    throw SystemError(TLinkErrorKind::LineSettings, "ie_Config - cannot configure", name,
                      GetLastError());
  }
  SetModemLines(port, settings);
  DWORD errors = 0;
  ClearCommError(port, &errors, nullptr);
  // No timeouts: a read ends once its buffer is full, and the reader never asks for more than
  // has arrived, or for one byte to wait for the next. (The documented MAXDWORD/MAXDWORD/constant
  // setting, a read that ends at the first byte, leaves it pending under wine until the buffer is
  // full.)
  COMMTIMEOUTS timeouts{};
  if (!SetCommTimeouts(port, &timeouts)) {
    throw SystemError(TLinkErrorKind::LineSettings, "ie_Config - cannot configure", name,
                      GetLastError());
  }
  // Whatever arrived before the line was configured is not ours.
  PurgeComm(port, kPurgeAll);
}

}  // namespace

TLinkError OpenError(const std::string& name, int systemError) {
  switch (static_cast<DWORD>(systemError)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return TLinkError(TLinkErrorKind::Missing, link_texts::kBadId);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return TLinkError(TLinkErrorKind::Busy, link_texts::kAlreadyOpen);
    default:
      return SystemError(TLinkErrorKind::Other, link_texts::kCannotOpen, name,
                         static_cast<DWORD>(systemError));
  }
}

std::unique_ptr<ISerialDevice> OpenSerialDevice(const std::string& name,
                                                const TLineSettings& settings) {
  if (name.empty()) {
    throw TLinkError(TLinkErrorKind::Missing, link_texts::kBadId);
  }
  // The marker comes first: a port another link holds is not even opened, since under wine the
  // open and close of a second handle reach the device as a session of its own.
  const HANDLE marker = ClaimMarker(name);
  // Not shared, existing devices only, overlapped transfers.
  const HANDLE port = CreateFileW(win32::Utf8ToWide(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (port == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (marker != nullptr) {
      CloseHandle(marker);
    }
    throw OpenError(name, static_cast<int>(error));
  }
  // From here on the device object owns both handles.
  auto device = std::make_unique<TWin32SerialDevice>(name, marker, port);
  if (GetFileType(port) != FILE_TYPE_CHAR) {
    throw TLinkError(TLinkErrorKind::NotSerial,
                     link_texts::OpenFailed(name + " is not a serial device"),
                     name + " is not a serial device");
  }
  if (!device->Created()) {
    throw SystemError(TLinkErrorKind::Other, link_texts::kCannotOpen, name, GetLastError());
  }
  Configure(port, name, settings);
  return device;
}

}  // namespace ethconf

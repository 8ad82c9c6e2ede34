// The serial link: the open/close sequence, the buffers, the three threads and the hand-over of
// received bytes to the main thread.

#include "serial/serial_link.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <thread>
#include <vector>

#include "serial/link_texts.h"
#include "serial/open_interrupt.h"
#include "serial/parked_threads.h"
#include "serial/serial_device.h"
#include "serial/sync.h"

namespace ethconf {
namespace {

using std::chrono::milliseconds;

constexpr std::size_t kReceiveSize = 8192;
constexpr std::size_t kChunkSize = 256;
// Received bytes that may wait for the main thread besides the receive buffer. A serial line at
// 115200 bit/s needs 90 s to send this much; only a port that sends faster than the tool can
// take its bytes (a network peer that floods the link) fills it, and the link then fails.
constexpr std::size_t kQueueLimit = 1024 * 1024;
constexpr milliseconds kThreadStartLimit{3000};
constexpr int kThreads = 3;
constexpr milliseconds kFlushLimit{5000};
// How often bytes that wait for room in a full receive buffer are tried again.
constexpr milliseconds kDispatcherPeriod{50};
// How often a pending write looks whether it was flushed or stopped.
constexpr milliseconds kWriterPeriod{100};
// How long a close waits for the threads, and an open in the background for the device, between
// two rounds of the main thread's pending work.
constexpr milliseconds kCloseRound{10};
constexpr milliseconds kOpenRound{10};

}  // namespace

// The receiver of the link's posted work. Tasks still queued after the port closed (or the link
// went) find Link empty and do nothing. Touched only on the main thread.
struct TSerialLink::TTarget {
  TSerialLink* Link = nullptr;
};

// Everything that exists only while the port is open.
//
// A received byte crosses as few threads as it can. The reader waits on the device itself and,
// while no notification is out, moves what it read into the receive buffer and posts the
// notification; the main thread's handler takes the bytes and commits them as it ends. Bytes
// that come while a notification is out, or find the receive buffer full, wait in the queue for
// the dispatcher, which also ends a notification whose handler overruns the hand-over limit.
class TSerialLink::TOpenPort {
 public:
  TOpenPort(std::unique_ptr<ISerialDevice> device, const TLineSettings& settings,
            IMainThreadQueue& mainThread, std::shared_ptr<TTarget> target, TParkedThreads& threads)
      : m_threads(threads),
        m_device(std::move(device)),
        m_triggerLength(std::max<std::uint16_t>(settings.TriggerLength, 1)),
        m_handOverLimit(settings.HandOverLimit),
        m_mainThread(mainThread),
        m_target(std::move(target)),
        m_receive(kReceiveSize),
        m_output(std::max<std::uint32_t>(settings.OutSize, 1)) {}

  ~TOpenPort() {
    RequestStop();
    m_threads.WaitIdle();
  }

  // Sets the link's parked threads to work for this open port and waits until all of them run;
  // the open carries on when that takes too long. One wait for all of them: on a busy machine
  // each wait costs a turn of the scheduler, which many ports opened together would pay one
  // after another.
  void StartThreads() {
    m_threads.Run([this](int index) { RunThread(index); });
    std::unique_lock lock(m_lifeMutex);
    m_lifeChanged.wait_for(lock, kThreadStartLimit, [this] { return m_started == kThreads; });
  }

  void ApplyLineControl(const TLineSettings& settings) { m_device->ApplyLineControl(settings); }

  // ---- main thread: a notification's handler ----

  // As the handler starts: the bytes that arrived while the notification waited in the queue go
  // with it, so they need no notification of their own. Returns the count the handler gets; a
  // notification that is no longer the one in progress (its wait ran out) keeps its own.
  std::uint16_t TopUp(std::uint64_t number, std::uint16_t postedCount) {
    std::lock_guard control(m_controlMutex);
    if (m_notification != number || m_stop) {
      return postedCount;
    }
    MoveChunks();
    std::lock_guard lock(m_receiveMutex);
    m_movedAtNotification = m_moved;
    m_arrivedAtNotification = m_arrived;
    m_notifiedCount = Unread();
    // A handler that overran the previous notification may have taken bytes of this one
    // already; they are no longer the new handler's.
    return static_cast<std::uint16_t>(m_notifiedCount - m_taken);
  }

  // As the handler ends: the taken bytes become read. The dispatcher hears of it only when bytes
  // wait in the queue; otherwise there is nothing for it to do until more arrive.
  void Finish(std::uint64_t number) {
    bool wake = false;
    {
      std::lock_guard control(m_controlMutex);
      if (m_notification != number) {
        return;
      }
      Commit();
      if (m_queuedStart < m_queued.size()) {
        m_dispatcherDue = true;
        wake = true;
      }
    }
    if (wake) {
      m_dispatcherWake.notify_one();
    }
  }

  // ---- main thread: reading ----

  bool CharReady() {
    std::lock_guard lock(m_receiveMutex);
    return m_inProgress ? m_taken < m_notifiedCount : Unread() > 0;
  }

  std::uint8_t GetChar() {
    std::lock_guard lock(m_receiveMutex);
    // During a notification the bytes are only counted; its end commits them.
    if (m_inProgress) {
      if (m_taken >= m_notifiedCount) {
        throw TLinkError(TLinkErrorKind::Other, link_texts::kBufferEmpty);
      }
      return m_receive[(m_readPos + m_taken++) % kReceiveSize];
    }
    if (Unread() == 0) {
      throw TLinkError(TLinkErrorKind::Other, link_texts::kBufferEmpty);
    }
    const std::uint8_t byte = m_receive[m_readPos];
    m_readPos = (m_readPos + 1) % kReceiveSize;
    m_full = false;
    return byte;
  }

  std::uint64_t Received() {
    std::lock_guard lock(m_controlMutex);
    return m_received;
  }

  // ---- main thread: sending ----

  void PutString(ByteView data) {
    {
      std::lock_guard lock(m_outputMutex);
      if (m_output.size() - m_outputCount < data.size()) {
        throw TLinkError(TLinkErrorKind::Other, link_texts::kOutputTooSmall);
      }
      // With nothing in the writer's hands, the device takes what it can at once, in order, and
      // the writer is woken only for the rest: a request then costs no thread switch. A failed
      // write leaves everything to the writer, which tries again and reports the failure.
      if (m_outputCount == 0 && !m_writerBusy && !m_flushRequested && !m_stop.load()) {
        const ISerialDevice::TTransfer written = m_device->Write(data);
        if (!written.Failed) {
          data = data.subspan(written.Count);
        }
        if (data.empty()) {
          return;
        }
      }
      for (const std::uint8_t byte : data) {
        m_output[(m_outputStart + m_outputCount++) % m_output.size()] = byte;
      }
    }
    m_outputChanged.notify_all();
  }

  // ---- main thread: closing ----

  // Empties the output buffer and the driver's send queue, and has the writer give up a pending
  // write and acknowledge.
  void DiscardOutput() {
    std::unique_lock lock(m_outputMutex);
    m_outputStart = 0;
    m_outputCount = 0;
    m_flushRequested = true;
    m_flushAcknowledged = false;
    m_device->PurgeOutput();
    m_device->WakeWriter();
    m_outputChanged.notify_all();
    // A writer stopped by a background failure acknowledges nothing.
    m_outputChanged.wait_for(lock, kFlushLimit,
                             [this] { return m_flushAcknowledged || m_stop.load(); });
    m_flushRequested = false;
  }

  // Drops the driver's receive queue, the queued chunks and every unread byte.
  void DiscardInput() {
    m_device->PurgeInput();
    std::lock_guard control(m_controlMutex);
    m_queued.clear();
    m_queuedStart = 0;
    m_dispatcherDue = false;
    std::lock_guard lock(m_receiveMutex);
    m_readPos = m_writePos;
    m_full = false;
    m_taken = 0;
  }

  // Tells every thread to end; a dispatcher that waits for a handler waits no more.
  void RequestStop() {
    {
      std::lock_guard lock(m_controlMutex);
      m_stop = true;
    }
    WakeAll();
  }

  // Waits until the threads have ended, a notification has been posted, or the limit passed.
  bool WaitThreadsEnded(milliseconds limit) {
    std::unique_lock lock(m_lifeMutex);
    m_lifeChanged.wait_for(lock, limit, [this] { return m_running == 0 || m_posted; });
    m_posted = false;
    return m_running == 0;
  }

 private:
  using TThreadBody = void (TOpenPort::*)();

  // What thread number index of the link does for this open port: reads, dispatches or writes.
  void RunThread(int index) {
    static constexpr std::array<TThreadBody, kThreads> kBodies{
        &TOpenPort::TReadThread, &TOpenPort::TDispThread, &TOpenPort::TWriteThread};
    const TThreadBody body = kBodies[static_cast<std::size_t>(index)];
    {
      std::lock_guard lock(m_lifeMutex);
      ++m_started;
      ++m_running;
    }
    m_lifeChanged.notify_all();
    try {
      (this->*body)();
    } catch (...) {
      const bool writer = body == &TOpenPort::TWriteThread;
      Fail(writer ? TLinkErrorKind::WriteFailed : TLinkErrorKind::ReadFailed,
           writer ? link_texts::kWriteError : link_texts::kReadError, {});
    }
    {
      std::lock_guard lock(m_lifeMutex);
      --m_running;
    }
    m_lifeChanged.notify_all();
  }

  // Wakes every wait of every thread.
  void WakeAll() {
    m_device->Interrupt();
    for (auto [mutex, condition] : {std::pair{&m_controlMutex, &m_dispatcherWake},
                                    std::pair{&m_outputMutex, &m_outputChanged}}) {
      std::lock_guard lock(*mutex);
      condition->notify_all();
    }
  }

  // A background failure: every thread ends and the main thread hears of it at once. A failure
  // after the close began is the close's own doing and is not reported. Without a cause of the
  // link's own, the device's is named, and its kind, when it has one, is the failure's unless the
  // writer failed: that stays a failed write.
  void Fail(TLinkErrorKind kind, const char* text, std::string cause) {
    {
      std::lock_guard lock(m_controlMutex);
      if (m_stop) {
        return;
      }
      m_stop = true;
    }
    WakeAll();
    std::string message = text;
    if (cause.empty()) {
      TLinkFailure device = m_device->FailureCause();
      cause = std::move(device.text);
      if (device.kind != TLinkErrorKind::Other && kind != TLinkErrorKind::WriteFailed) {
        kind = device.kind;
      }
    }
    if (!cause.empty()) {
      message += " (" + cause + ")";
    }
    m_mainThread.Post([target = m_target, failure = TLinkFailure{kind, std::move(message), cause}] {
      if (target->Link != nullptr) {
        target->Link->ReportFailure(failure);
      }
    });
  }

  // ---- TReadThread: waits for input, reads it and hands it on ----
  void TReadThread() {
    for (;;) {
      // A quiet line costs nothing: only input, a hang-up or the stop ends the wait.
      const ISerialDevice::TWait event = m_device->WaitForInput();
      if (event == ISerialDevice::TWait::Interrupted || m_stop.load()) {
        return;
      }
      // The bytes that came before a failed read or a hang-up are still delivered.
      if (!ReadWhatHasArrived() || event == ISerialDevice::TWait::HungUp) {
        Fail(event == ISerialDevice::TWait::HungUp ? TLinkErrorKind::HungUp
                                                   : TLinkErrorKind::ReadFailed,
             link_texts::kReadError, {});
        return;
      }
    }
  }

  // Reads and hands on until the device has nothing more or the stop is asked for, which a
  // port that never stops sending must not delay; false when a read fails or the queue
  // overflows.
  bool ReadWhatHasArrived() {
    while (!m_stop.load()) {
      const ISerialDevice::TTransfer read = m_device->Read(m_readChunk);
      if (read.Failed) {
        return false;
      }
      if (read.Count == 0) {
        return true;
      }
      if (!HandOver(std::span(m_readChunk).first(read.Count))) {
        Fail(TLinkErrorKind::Flooded, link_texts::kReadError, link_texts::kFlooded);
        return false;
      }
    }
    return true;
  }

  // Queues the chunk. With no notification out, the queued bytes go on into the receive buffer
  // and a notification is posted for them here, which spares waking the dispatcher for every
  // byte of a reply. Whatever stays queued (a notification is out, or the buffer is full) is the
  // dispatcher's. False when the chunk would take the queue past its limit.
  bool HandOver(ByteView chunk) {
    std::optional<std::function<void()>> task;
    bool wake = false;
    {
      std::lock_guard lock(m_controlMutex);
      if (m_stop) {
        return true;
      }
      const std::size_t waiting = m_queued.size() - m_queuedStart;
      if (waiting + chunk.size() > kQueueLimit) {
        return false;
      }
      // The bytes already moved on are dropped once they outweigh the waiting ones, so the
      // storage stays within twice the limit, and each byte is moved here at most once on
      // average.
      if (m_queuedStart > waiting) {
        m_queued.erase(m_queued.begin(),
                       m_queued.begin() + static_cast<std::ptrdiff_t>(m_queuedStart));
        m_queuedStart = 0;
      }
      m_received += chunk.size();
      m_queued.insert(m_queued.end(), chunk.begin(), chunk.end());
      if (m_notification == 0) {
        MoveChunks();
        task = StartNotification();
      }
      if (m_queuedStart < m_queued.size() && !m_dispatcherDue) {
        m_dispatcherDue = true;
        wake = true;
      }
    }
    if (task) {
      PostNotification(std::move(*task));
    }
    if (wake) {
      m_dispatcherWake.notify_one();
    }
    return true;
  }

  // ---- TWriteThread: writes the output buffer to the device ----
  void TWriteThread() {
    std::vector<std::uint8_t> block;
    for (;;) {
      {
        std::unique_lock lock(m_outputMutex);
        m_writerBusy = false;
        m_outputChanged.wait(
            lock, [this] { return m_outputCount > 0 || m_flushRequested || m_stop.load(); });
        if (m_flushRequested) {
          m_flushRequested = false;
          m_flushAcknowledged = true;
          m_outputChanged.notify_all();
          continue;
        }
        if (m_stop.load()) {
          return;
        }
        block.clear();
        for (std::size_t i = 0; i < m_outputCount; ++i) {
          block.push_back(m_output[(m_outputStart + i) % m_output.size()]);
        }
        m_outputStart = 0;
        m_outputCount = 0;
        m_writerBusy = true;
      }
      if (!WriteBlock(block)) {
        return;
      }
    }
  }

  // Writes the whole block unless a flush or the stop comes first; false after a failure.
  bool WriteBlock(ByteView block) {
    while (!block.empty()) {
      const ISerialDevice::TTransfer written = m_device->Write(block);
      if (written.Failed) {
        Fail(TLinkErrorKind::WriteFailed, link_texts::kWriteError, {});
        return false;
      }
      block = block.subspan(written.Count);
      if (block.empty()) {
        break;
      }
      const ISerialDevice::TWait wait = m_device->WaitForOutput(kWriterPeriod);
      if (wait == ISerialDevice::TWait::HungUp) {
        Fail(TLinkErrorKind::WriteFailed, link_texts::kWriteError, {});
        return false;
      }
      std::lock_guard lock(m_outputMutex);
      if (m_flushRequested || m_stop.load()) {
        break;
      }
    }
    return true;
  }

  // ---- TDispThread: sees to the bytes that had to wait in the queue ----
  void TDispThread() {
    std::unique_lock lock(m_controlMutex);
    while (!m_stop) {
      if (m_notification != 0) {
        // The handler's end commits; a handler that overruns the limit is committed here, and
        // goes on taking bytes directly.
        const std::uint64_t waitedFor = m_notification;
        const std::chrono::steady_clock::time_point deadline = m_deadline;
        if (!m_dispatcherWake.wait_until(lock, deadline, [this, waitedFor] {
              return m_stop || m_notification != waitedFor;
            })) {
          Commit();
        }
        continue;
      }
      if (!m_dispatcherDue) {
        // Bytes that wait for room in a full receive buffer are tried again every period, when
        // the main thread may have taken some. Whatever woke it, the state is looked at anew.
        const auto due = [this] { return m_dispatcherDue || m_stop.load(); };
        if (m_queuedStart == m_queued.size()) {
          m_dispatcherWake.wait(lock, due);
        } else if (!m_dispatcherWake.wait_for(lock, kDispatcherPeriod, due)) {
          m_dispatcherDue = true;
        }
        continue;
      }
      m_dispatcherDue = false;
      MoveChunks();
      if (std::optional<std::function<void()>> task = StartNotification()) {
        // Posted without the lock, so the handler does not start by waiting for it.
        lock.unlock();
        PostNotification(std::move(*task));
        lock.lock();
      }
    }
  }

  // Hands a notification to the main thread; a close waiting for the threads runs it.
  void PostNotification(std::function<void()> task) {
    m_mainThread.Post(std::move(task));
    {
      std::lock_guard life(m_lifeMutex);
      m_posted = true;
    }
    m_lifeChanged.notify_all();
  }

  // Control lock held: moves queued bytes into the receive buffer, as many as fit.
  void MoveChunks() {
    std::lock_guard lock(m_receiveMutex);
    m_arrived = m_received;
    while (m_queuedStart < m_queued.size() && !m_full) {
      // One contiguous stretch of the ring at a time.
      const std::size_t end = m_writePos < m_readPos ? m_readPos : kReceiveSize;
      const std::size_t count = std::min(end - m_writePos, m_queued.size() - m_queuedStart);
      std::copy_n(m_queued.begin() + static_cast<std::ptrdiff_t>(m_queuedStart), count,
                  m_receive.begin() + static_cast<std::ptrdiff_t>(m_writePos));
      m_queuedStart += count;
      m_writePos = (m_writePos + count) % kReceiveSize;
      m_moved += count;
      m_full = m_writePos == m_readPos;
    }
    if (m_queuedStart == m_queued.size()) {
      m_queued.clear();  // keeps its capacity for the next bytes
      m_queuedStart = 0;
      m_dispatcherDue = false;
    }
  }

  // Control lock held: marks a notification in progress when bytes arrived since the last one
  // and enough are unread, and returns the task that hands it to the main thread.
  std::optional<std::function<void()>> StartNotification() {
    std::lock_guard lock(m_receiveMutex);
    const std::size_t unread = Unread();
    const bool news = m_moved != m_movedAtNotification || m_arrived != m_arrivedAtNotification;
    if (!news || unread < m_triggerLength) {
      return std::nullopt;
    }
    m_movedAtNotification = m_moved;
    m_arrivedAtNotification = m_arrived;
    m_inProgress = true;
    m_taken = 0;
    m_notifiedCount = unread;
    m_notification = ++m_lastNotification;
    m_deadline = std::chrono::steady_clock::now() + m_handOverLimit;
    return
        [target = m_target, number = m_notification, count = static_cast<std::uint16_t>(unread)] {
          if (target->Link != nullptr) {
            target->Link->RunNotification(*target, number, count);
          }
        };
  }

  // Control lock held: ends the notification in progress, and the taken bytes become read.
  void Commit() {
    m_notification = 0;
    std::lock_guard lock(m_receiveMutex);
    m_readPos = (m_readPos + m_taken) % kReceiveSize;
    if (m_taken > 0) {
      m_full = false;
    }
    m_inProgress = false;
    m_taken = 0;
  }

  std::size_t Unread() const {
    return m_full ? kReceiveSize : (m_writePos + kReceiveSize - m_readPos) % kReceiveSize;
  }

  // The link's threads; the open port's destructor waits until they have left its work.
  TParkedThreads& m_threads;
  std::unique_ptr<ISerialDevice> m_device;
  const std::size_t m_triggerLength;
  const milliseconds m_handOverLimit;
  IMainThreadQueue& m_mainThread;
  const std::shared_ptr<TTarget> m_target;

  // Control lock: the stop flag, the chunk queue and the notification in progress. The flag is
  // read anywhere; it only ever turns true, and WakeAll then notifies every wait under its lock.
  TMutex m_controlMutex;
  std::atomic<bool> m_stop{false};
  TCondition m_dispatcherWake;
  // The received bytes, from m_queuedStart on, not yet in the receive buffer; at most
  // kQueueLimit of them. Its storage is kept between chunks, so a steady line allocates nothing.
  std::vector<std::uint8_t> m_queued;
  std::size_t m_queuedStart = 0;
  std::uint64_t m_received = 0;
  bool m_dispatcherDue = false;      // queued bytes the dispatcher has been woken for
  std::uint64_t m_notification = 0;  // the number of the one in progress; 0 for none
  std::uint64_t m_lastNotification = 0;
  std::chrono::steady_clock::time_point m_deadline;

  // Receive lock: the receive buffer.
  TMutex m_receiveMutex;
  std::vector<std::uint8_t> m_receive;
  std::size_t m_readPos = 0;
  std::size_t m_writePos = 0;
  bool m_full = false;
  bool m_inProgress = false;
  std::size_t m_taken = 0;
  std::size_t m_notifiedCount = 0;
  // A notification needs news since the previous one: bytes moved into the buffer, or bytes
  // received at all (counted at the last move). The second makes a byte that arrives while a
  // handler leaves the buffer full still bring a notification; taking the bytes then makes room
  // for the rest.
  std::uint64_t m_moved = 0;
  std::uint64_t m_movedAtNotification = 0;
  std::uint64_t m_arrived = 0;
  std::uint64_t m_arrivedAtNotification = 0;

  // The reader's chunk, filled by one read; the reader's alone.
  std::array<std::uint8_t, kChunkSize> m_readChunk{};

  // Output lock: the output buffer and the flush hand-shake.
  TMutex m_outputMutex;
  TCondition m_outputChanged;
  std::vector<std::uint8_t> m_output;
  std::size_t m_outputStart = 0;
  std::size_t m_outputCount = 0;
  bool m_writerBusy = false;  // the writer holds bytes taken from the buffer
  bool m_flushRequested = false;
  bool m_flushAcknowledged = false;

  // The threads and their count.
  TMutex m_lifeMutex;
  TCondition m_lifeChanged;
  int m_started = 0;
  int m_running = 0;
  bool m_posted = false;
};

TSerialLink::TSerialLink(IMainThreadQueue& mainThread, TDeviceNamer deviceName)
    : m_mainThread(mainThread), m_deviceName(std::move(deviceName)) {}

TSerialLink::~TSerialLink() {
  if (m_target) {
    m_target->Link = nullptr;
  }
  // The open port's destructor stops the threads' work; no handler runs any more. The threads
  // themselves end as m_threads goes.
  m_openPort.reset();
}

void TSerialLink::SetEvents(TLinkEvents events) {
  m_events = std::move(events);
}

void TSerialLink::SetComNumber(std::uint16_t port) {
  m_comNumber = port;
}

void TSerialLink::SetLineSettings(const TLineSettings& settings) {
  m_settings = settings;
}

void TSerialLink::SetOnFailure(TFailureHandler handler) {
  m_onFailure = std::move(handler);
}

void TSerialLink::SetOpen(bool open) {
  if (m_closing || Opening() || open == m_open) {
    return;
  }
  if (open) {
    DoOpen();
  } else {
    DoClose();
  }
}

void TSerialLink::DoOpen() {
  if (m_comNumber == 0) {
    throw TLinkError(TLinkErrorKind::Missing, link_texts::kBadId);
  }
  std::string name;
  try {
    name = m_deviceName(m_comNumber);
  } catch (const TLinkError&) {
    throw;
  } catch (const std::exception& error) {
    throw TLinkError(TLinkErrorKind::Other, error.what());
  }
  std::unique_ptr<ISerialDevice> device =
      m_openInBackground ? OpenInBackground(name) : OpenDevice(name, m_settings);
  // The threads start with the first open and wait, parked, while the port is closed.
  if (!m_threads) {
    m_threads = std::make_unique<TParkedThreads>(kThreads);
  }
  m_target = std::make_shared<TTarget>();
  m_target->Link = this;
  m_openPort = std::make_unique<TOpenPort>(std::move(device), m_settings, m_mainThread, m_target,
                                           *m_threads);
  try {
    m_openPort->StartThreads();
    // The line's control settings once more, now that the threads watch the device.
    m_openPort->ApplyLineControl(m_settings);
    m_open = true;
    if (m_events.OnPortOpen) {
      m_events.OnPortOpen();
    }
  } catch (...) {
    // Undone without OnPortClose; the handler's error comes out of the call.
    m_open = false;
    m_target->Link = nullptr;
    m_target.reset();
    m_openPort.reset();
    throw;
  }
}

std::unique_ptr<ISerialDevice> TSerialLink::OpenInBackground(const std::string& name) {
  // What the opening thread hands back. It is joined before this call returns, however the call
  // ends, so everything here may live on this stack; nothing it raises leaves it.
  struct TPending {
    TMutex Mutex;
    TCondition Done;
    bool Finished = false;
    std::unique_ptr<ISerialDevice> Device;
    std::exception_ptr Error;
  } pending;
  TOpenInterrupt interrupt;
  std::thread opener([&pending, &interrupt, name, settings = m_settings] {
    std::unique_ptr<ISerialDevice> device;
    std::exception_ptr error;
    try {
      device = OpenDevice(name, settings, &interrupt);
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(pending.Mutex);
      pending.Device = std::move(device);
      pending.Error = error;
      pending.Finished = true;
    }
    pending.Done.notify_all();
  });
  // Work that fails while the device opens calls the open off; its error comes out once the
  // opening thread has ended.
  struct TJoin {
    TSerialLink& Link;
    TPending& Pending;
    TOpenInterrupt& Interrupt;
    std::thread& Opener;
    ~TJoin() {
      bool finished = false;
      {
        std::lock_guard lock(Pending.Mutex);
        finished = Pending.Finished;
      }
      if (!finished) {
        Interrupt.Interrupt();
      }
      Opener.join();
      Link.m_openInterrupt = nullptr;
    }
  } join{*this, pending, interrupt, opener};
  m_openInterrupt = &interrupt;
  for (;;) {
    {
      std::unique_lock lock(pending.Mutex);
      if (pending.Done.wait_for(lock, kOpenRound, [&pending] { return pending.Finished; })) {
        break;
      }
    }
    m_mainThread.ProcessPending();
  }
  // A device that opened just as the open was called off is closed again.
  if (interrupt.Interrupted()) {
    throw TLinkError(TLinkErrorKind::Interrupted, link_texts::kOpenInterrupted);
  }
  if (pending.Error) {
    std::rethrow_exception(pending.Error);
  }
  return std::move(pending.Device);
}

void TSerialLink::InterruptOpen() {
  if (m_openInterrupt != nullptr) {
    m_openInterrupt->Interrupt();
  }
}

void TSerialLink::DoClose() {
  m_closing = true;
  m_openPort->DiscardOutput();
  m_openPort->DiscardInput();
  // Releases the dispatcher even when it waits for the very handler that is closing now.
  m_openPort->RequestStop();
  // Handlers keep running while the threads end: timer ticks, a notification already on its
  // way. The first error one of them raises comes out of the call once the close is done and
  // OnPortClose has run.
  std::exception_ptr handlerError;
  for (bool ended = false;;) {
    try {
      m_mainThread.ProcessPending();
    } catch (...) {
      if (!handlerError) {
        handlerError = std::current_exception();
      }
    }
    // A thread may post a notification and end between the run above and the wait: the round
    // after the threads have ended runs it still.
    if (ended) {
      break;
    }
    ended = m_openPort->WaitThreadsEnded(kCloseRound);
  }
  m_openPort.reset();
  m_target->Link = nullptr;
  m_target.reset();
  m_closing = false;
  m_open = false;
  if (m_events.OnPortClose) {
    m_events.OnPortClose();
  }
  if (handlerError) {
    std::rethrow_exception(handlerError);
  }
}

bool TSerialLink::CharReady() {
  if (m_closing) {
    return false;
  }
  if (!m_open) {
    throw TLinkError(TLinkErrorKind::NotOpen, link_texts::kNotOpen);
  }
  return m_openPort->CharReady();
}

std::uint64_t TSerialLink::BytesReceived() const {
  return m_openPort ? m_openPort->Received() : 0;
}

std::uint8_t TSerialLink::GetChar() {
  if (m_closing) {
    return 0;
  }
  if (!m_open) {
    throw TLinkError(TLinkErrorKind::NotOpen, link_texts::kNotOpen);
  }
  return m_openPort->GetChar();
}

void TSerialLink::PutString(ByteView data) {
  if (m_closing) {
    return;
  }
  if (!m_open) {
    throw TLinkError(TLinkErrorKind::NotOpen, link_texts::kNotOpen);
  }
  if (!data.empty()) {
    m_openPort->PutString(data);
  }
}

void TSerialLink::RunNotification(const TTarget& target, std::uint64_t number,
                                  std::uint16_t count) {
  // However the handler ends, the notification is over, unless the handler closed the port.
  struct TFinish {
    const TTarget& Target;
    std::uint64_t Number;
    ~TFinish() {
      if (Target.Link != nullptr && Target.Link->m_openPort) {
        Target.Link->m_openPort->Finish(Number);
      }
    }
  } finish{target, number};
  if (m_openPort) {
    count = m_openPort->TopUp(number, count);
  }
  if (m_events.OnTriggerAvail) {
    m_events.OnTriggerAvail(count);
  }
}

void TSerialLink::ReportFailure(const TLinkFailure& failure) {
  // A failure heard while closing belongs to the close, whose outcome is already decided.
  if (m_onFailure && !m_closing) {
    m_onFailure(failure);
  }
}

}  // namespace ethconf

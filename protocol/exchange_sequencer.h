#pragma once
// Runs the read, write and factory-reset exchanges with the module: one request outstanding at
// a time, driven only by the port's opened, data and closed events and the reply timer's ticks.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/byte_string.h"
#include "protocol/device_records.h"
#include "protocol/frame_codec.h"
#include "protocol/machine_state.h"
#include "protocol/sequencer_ports.h"

namespace ethconf {

class TExchangeSequencer {
 public:
  // The records are lent by the owner and must outlive the sequencer. The constructor binds the
  // port's events to the handlers below.
  TExchangeSequencer(TDeviceRecords& records, ISerialPort& port, IReplyTimer& timer,
                     ISequencerUi& ui);
  // Unbinds the port's events; the owner closes the port first.
  ~TExchangeSequencer();
  TExchangeSequencer(const TExchangeSequencer&) = delete;
  TExchangeSequencer& operator=(const TExchangeSequencer&) = delete;

  // Command preparations; each is followed by OpenLink. The caller checks Busy() first: a
  // preparation changes the state of a running exchange.
  // The read chain from the version on, ending after the reply awaited in last: the whole chain
  // by default, or its start alone (the version; the version and the status), which tells
  // whether a module answers on the port, and which one. A read that ends early leaves the
  // editor alone.
  void PrepareRead(TMachineState last = msReadToken);
  // Empties FStates, lets fill take the editor into the records and queue the write states
  // (EditorToRecords), then enters the first queued state. When fill queues nothing the state
  // stays msNone and there is nothing to open the port for.
  void PrepareWrite(const std::function<void(std::vector<TMachineState>& states)>& fill);
  void PrepareFactoryReset();

  // True when a preparation selected an exchange (State() is msReadVersion, msFactorySettings
  // or a write step).
  bool Prepared() const;
  // Opens the port and starts the exchange the preparation selected. Does nothing when none is
  // prepared.
  void OpenLink(int port);
  void CloseLink();
  // Calls the running chain off. An open port closes: its closed event's handling runs and the
  // chain ends Interrupted unless it had already ended otherwise. While the port is still to
  // open (from work that runs while it opens), the open is called off: it fails soon, and the
  // chain ends Interrupted without the open-failure box. Nothing happens while no chain runs.
  void CallOff();

  // For the sequencer's owner rather than the user: told how each chain ended before the user
  // side hears of it (before ChainEnding and the box), also for a chain called off, which has no
  // box.
  void SetOnChainEnd(std::function<void(const TChainReport& report)> observer) {
    FOnChainEnd = std::move(observer);
  }
  // Told once per chain when it is over and Busy() turns false: after the closed event's
  // handling (also when that handling failed), or after a failed open.
  void SetOnChainOver(std::function<void()> observer) { FOnChainOver = std::move(observer); }

  // Told of every reply the chain accepts, with the object id it was accepted for, before the
  // chain acts on it. For owners that look closer at what was accepted.
  using TReplyObserver = std::function<void(std::uint8_t objectId, ByteView payload)>;
  void SetReplyObserver(TReplyObserver observer) { FReplyObserver = std::move(observer); }

  void SendRequest(TMachineState state, std::uint8_t code, std::uint8_t objectId,
                   ByteView data = {});
  void SendWriteStep(TMachineState state);

  // Event handlers.
  void acpCOMPortPortOpen();
  void acpCOMPortTriggerAvail(std::uint16_t count);
  void tmMainTimer();
  void acpCOMPortPortClose();
  // The link failed in the background (the device went away, the line hung up): no reply can
  // come any more, so a running exchange ends at once, the way the fifth silent tick ends it, and
  // its report carries the failure. True when it ended one; false when nothing waited for the
  // module.
  bool acpCOMPortFailure(const TLinkFailure& failure);

  // Hears of received bytes that formed no frame, with the error text shown for them, before the
  // error box goes up; the window's protocol trace shows them. It hears of every such frame,
  // also of those that come while an error box of theirs is still up and get no box of their
  // own.
  void SetOnFrameError(std::function<void(ByteView bytes, TFrameCheck check)> observer) {
    FOnFrameError = std::move(observer);
  }

  TMachineState State() const { return FState; }
  // The pending write states; EditorToRecords appends to it.
  std::vector<TMachineState>& States() { return FStates; }
  const ByteString& Buffer() const { return FBuffer; }
  std::int32_t Wait() const { return FWait; }
  // True from the start of OpenLink until the exchange has ended (closed event or failed open).
  bool Busy() const { return FBusy; }

 private:
  TDeviceRecords& FRecords;
  ISerialPort& FPort;
  IReplyTimer& FTimer;
  ISequencerUi& FUi;

  TMachineState FState = msNone;
  // The read chain's last step: msReadToken unless the read was prepared to end earlier.
  TMachineState FReadLast = msReadToken;
  std::vector<TMachineState> FStates;
  ByteString FBuffer;
  std::int32_t FWait = 0;
  ByteString Data;
  TReplyObserver FReplyObserver;
  bool FBusy = false;
  std::function<void(ByteView bytes, TFrameCheck check)> FOnFrameError;
  // Set once the opened event has locked the controls, so a failing open can unlock them.
  bool FLocked = false;
  // Set once the chain's last request was answered. The last state stays current until the
  // port has closed, so a close that comes earlier (the window closing) must not count as done.
  bool FAnswered = false;
  // A frame error's box is up; the frame errors that come meanwhile open none of their own.
  bool FFrameBoxUp = false;
  // From the start of OpenLink until the port's open has returned or failed.
  bool FOpening = false;
  // CallOff came while the port was opening.
  bool FCalledOff = false;
  // What the running chain's report tells: the last request sent, the write steps acknowledged,
  // and the failure of the device that ended the wait.
  TMachineState FLastRequest = msNone;
  std::vector<TMachineState> FTaken;
  std::optional<TLinkFailure> FFailure;
  std::function<void(const TChainReport&)> FOnChainEnd;
  std::function<void()> FOnChainOver;

  void OnReply(ByteView payload);
  void NoteAccepted(std::uint8_t objectId, ByteView payload);
  void AcceptReadStep(ByteView payload);
  void AcceptWriteStep(ByteView payload);
  void AcceptFactoryReset(ByteView payload);
  void EndByTimeOut();
  void ReportOutcome();
  void FailOpen(std::optional<TLinkFailure> failure);
  // Tells the owner and then the user side how the chain ended; the box follows.
  void TellEnd(TChainEnd end, std::optional<TLinkFailure> failure = std::nullopt);
  void TellOver();
};

}  // namespace ethconf

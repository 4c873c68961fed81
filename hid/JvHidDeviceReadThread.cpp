#include "hid/JvHidDeviceReadThread.h"

#include "hid/HidTrace.h"
#include "hid/JvHidDevice.h"
#include "hid/PostToThread.h"

#include <QObject>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

struct TJvHidDeviceReadThread::State {
  TJvHidDevice* Device;
  std::shared_ptr<hid::Connection> Connection;
  QObject* Receiver;  // the controller, never null; it stops every reader before it goes
  std::size_t ReportLength;
  quint32 SleepTime;

  std::mutex Mutex;
  std::condition_variable Changed;
  bool StopRequested = false;
  bool Finished = false;
  // The hand-over under way: the report the reader waits to have handled.
  std::vector<quint8> Pending;
  quint64 PendingSeq = 0;    // sequence number of the last hand-over the reader started
  quint64 DeliveredSeq = 0;  // sequence number of the last hand-over that has returned
  bool Delivering = false;   // a hand-over is running on the receiver's thread
  std::thread::id DeliveringThread;

  // Tells the device that a read failed, on the receiver's thread. The device is alive unless the
  // reader has been asked to stop: that happens on this same thread before a device goes.
  void ReadFailed(bool FirstOfRun) {
    {
      std::lock_guard lock(Mutex);
      if (StopRequested) return;
    }
    Device->ReadFailed(EIO, FirstOfRun);
  }

  // Runs hand-over Seq on the calling (receiver's) thread unless it has run already.
  void Deliver(quint64 Seq) {
    // Pending stays as it is until this hand-over has returned: the reader waits for that.
    const quint8* report;
    std::size_t size;
    {
      std::lock_guard lock(Mutex);
      if (Seq != PendingSeq || DeliveredSeq >= Seq || Delivering) return;
      report = Pending.data();
      size = Pending.size();
      Delivering = true;
      DeliveringThread = std::this_thread::get_id();
    }
    struct Done {
      State* S;
      quint64 Seq;
      ~Done() {
        {
          std::lock_guard lock(S->Mutex);
          S->Delivering = false;
          S->DeliveredSeq = Seq;
        }
        S->Changed.notify_all();
      }
    } done{this, Seq};
    // The device is alive here: it is deleted only after Stop(), and Stop() either waits for this
    // hand-over or, when it runs inside it, leaves the device untouched from then on.
    TJvHidDataEvent handler = Device->OnData();
    if (hid::TraceListener* trace = hid::traceListener()) trace->inputReport(*Device, report, size);
    if (handler) handler(Device, report[0], report + 1, static_cast<quint16>(size - 1));
  }
};

TJvHidDeviceReadThread::TJvHidDeviceReadThread(TJvHidDevice* Device,
                                               std::shared_ptr<hid::Connection> Connection,
                                               QObject* Receiver, std::size_t ReportLength,
                                               quint32 SleepTime)
    : FState(std::make_shared<State>()) {
  FState->Device = Device;
  FState->Connection = std::move(Connection);
  FState->Receiver = Receiver;
  FState->ReportLength = ReportLength;
  FState->SleepTime = SleepTime;
  FThread = std::thread(&TJvHidDeviceReadThread::Run, FState);
}

TJvHidDeviceReadThread::~TJvHidDeviceReadThread() {
  Stop();
}

void TJvHidDeviceReadThread::Stop() {
  if (!FThread.joinable()) return;
  std::unique_lock lock(FState->Mutex);
  FState->StopRequested = true;
  FState->Changed.notify_all();
  if (FState->Delivering && FState->DeliveringThread == std::this_thread::get_id()) {
    // Inside this reader's own hand-over: the reader waits for it to return and then ends.
    lock.unlock();
    FThread.detach();
    return;
  }
  while (!FState->Finished) {
    if (FState->PendingSeq > FState->DeliveredSeq && !FState->Delivering) {
      const quint64 seq = FState->PendingSeq;
      lock.unlock();
      FState->Deliver(seq);
      lock.lock();
      continue;
    }
    FState->Changed.wait(lock);
  }
  lock.unlock();
  FThread.join();
}

void TJvHidDeviceReadThread::Run(std::shared_ptr<State> S) {
  std::vector<quint8> buffer(S->ReportLength);
  const auto slice = std::chrono::milliseconds(S->SleepTime);
  bool failing = false;
  for (;;) {
    {
      std::lock_guard lock(S->Mutex);
      if (S->StopRequested) break;
    }
    std::fill(buffer.begin(), buffer.end(), 0);
    const int count =
        S->Connection->read(buffer.data(), buffer.size(), static_cast<int>(S->SleepTime));
    if (count < 0) {
      // The read failed (a device that is gone fails at once): told on the receiver's thread,
      // then the next read after a slice.
      const bool first = !failing;
      failing = true;
      {
        std::lock_guard lock(S->Mutex);
        if (!S->StopRequested)
          hid::PostToThread(S->Receiver, [S, first] { S->ReadFailed(first); });
      }
      std::unique_lock lock(S->Mutex);
      S->Changed.wait_for(lock, slice, [&] { return S->StopRequested; });
      continue;
    }
    failing = false;
    if (count == 0) continue;
    std::unique_lock lock(S->Mutex);
    // A report read before a request to stop is still handed over; the stopping thread runs it.
    S->Pending.assign(buffer.begin(), buffer.begin() + count);
    const quint64 seq = ++S->PendingSeq;
    if (!S->StopRequested) hid::PostToThread(S->Receiver, [S, seq] { S->Deliver(seq); });
    S->Changed.notify_all();
    S->Changed.wait(lock, [&] { return S->DeliveredSeq >= seq; });
  }
  std::lock_guard lock(S->Mutex);
  S->Finished = true;
  S->Changed.notify_all();
}

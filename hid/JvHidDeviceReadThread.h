#pragma once

#include "backends/HidBackend.h"

#include <QtGlobal>

#include <cstddef>
#include <memory>
#include <thread>

class QObject;
class TJvHidDevice;

// Reads the input reports of one checked-out device on a thread of its own and hands each one to
// the device's data handler on the receiver's thread (the controller's), blocking until the handler
// has returned: reports are handled one at a time, in the order read, and the next read starts only
// after the handler and everything it triggered have returned. Each read waits in slices of the
// sleep time, so that a request to stop is noticed within one slice.
class TJvHidDeviceReadThread {
 public:
  TJvHidDeviceReadThread(TJvHidDevice* Device, std::shared_ptr<hid::Connection> Connection,
                         QObject* Receiver, std::size_t ReportLength, quint32 SleepTime);
  ~TJvHidDeviceReadThread();
  TJvHidDeviceReadThread(const TJvHidDeviceReadThread&) = delete;
  TJvHidDeviceReadThread& operator=(const TJvHidDeviceReadThread&) = delete;

  // Asks the reader to stop and, on the receiver's thread, waits until it has ended. While waiting
  // it runs a hand-over that the reader has already started, so a report read before the request
  // still reaches the handler and the reader is never left waiting for this thread. Called from
  // within this reader's own hand-over (the handler releases its own device), it cannot wait for
  // that hand-over to return: the reader then ends by itself right after it, and the connection
  // is closed when it has.
  void Stop();

 private:
  struct State;
  static void Run(std::shared_ptr<State> State);

  std::shared_ptr<State> FState;
  std::thread FThread;
};

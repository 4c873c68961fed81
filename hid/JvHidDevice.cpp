/*
 * Runs one HID interface from listing to release: it opens the connection on first need, writes
 * output reports, and keeps a reader thread while the device is checked out, plugged in and has a
 * data handler. The reader shares FConnection, so CloseFile stops the reader before dropping the
 * connection.
 */
#include "hid/JvHidDevice.h"

#include "backends/DeviceEvents.h"
#include "hid/HidTrace.h"
#include "hid/JvHidDeviceController.h"
#include "hid/JvHidDeviceReadThread.h"

TJvHidDevice::TJvHidDevice(TJvHidDeviceController* Controller,
                           std::shared_ptr<hid::Backend> Backend, const hid::InterfaceInfo& Info)
    : FController(Controller), FBackend(std::move(Backend)), FInfo(Info) {
  FAttributes.VendorID = Info.vendorId;
  FAttributes.ProductID = Info.productId;
  FAttributes.VersionNumber = Info.versionNumber;
}

TJvHidDevice::~TJvHidDevice() {
  StopThread();
  CloseFile();
  if (FCheckedOut) hid::raiseDeviceEvent({hid::DeviceEventKind::Released, FInfo, {}});
  // Comes last because DeviceFreed still reads FPluggedIn and FInfo to decide whether to list the
  // interface again. FController is null once the controller has dropped this device or is itself
  // gone.
  if (FController) FController->DeviceFreed(this);
}

const HIDP_CAPS& TJvHidDevice::Caps() {
  // An unreadable descriptor is cached too: its all-zero record stays for the life of this object.
  if (!FCapsRead) {
    FCaps = FBackend->capabilities(FInfo);
    FCapsRead = true;
  }
  return FCaps;
}

bool TJvHidDevice::OpenFile() {
  if (FConnection) return true;
  if (!FPluggedIn) return false;
  std::string error;
  std::unique_ptr<hid::Connection> connection = FBackend->open(FInfo, error);
  if (!connection) {
    FOpenError = error.empty() ? "the interface could not be opened" : error;
    return false;
  }
  FOpenError.clear();
  FConnection = std::move(connection);
  return true;
}

void TJvHidDevice::CloseFile() {
  StopThread();
  FConnection.reset();
}

bool TJvHidDevice::WriteFile(const void* Report, quint32 ToWrite, quint32& BytesWritten) {
  BytesWritten = 0;
  const auto* bytes = static_cast<const quint8*>(Report);
  bool written = false;
  if (FPluggedIn && OpenFile()) written = FConnection->write(bytes, ToWrite);
  if (written) BytesWritten = ToWrite;
  if (hid::TraceListener* trace = hid::traceListener())
    trace->outputReport(*this, bytes, ToWrite, written);
  // FOpenError is empty when the interface was open and the write itself failed, so the event then
  // carries no text.
  if (!written && FCheckedOut)
    hid::raiseDeviceEvent({hid::DeviceEventKind::WriteFailed, FInfo,
                           FPluggedIn ? FOpenError : std::string("the interface is unplugged")});
  return written;
}

// Swapping one handler for another leaves a running reader in place, since StartThread returns at
// once when there is one.
void TJvHidDevice::SetOnData(const TJvHidDataEvent& Handler) {
  FOnData = Handler;
  if (!FOnData)
    StopThread();
  else if (FCheckedOut)
    StartThread();
}

void TJvHidDevice::StartThread() {
  if (FReadThread || !FOnData || !FCheckedOut || !FPluggedIn || !FController) return;
  const quint16 length = Caps().InputReportByteLength;
  // With length 0 there is no input report to read, so the device is not opened for it.
  if (length == 0 || !OpenFile()) return;
  FReadThread = std::make_unique<TJvHidDeviceReadThread>(this, FConnection, FController, length,
                                                         FController->DevThreadSleepTime());
}

void TJvHidDevice::StopThread() {
  // Having no reader is fine, which lets the destructor stop it and then call CloseFile, which
  // stops it again.
  if (!FReadThread) return;
  FReadThread->Stop();
  FReadThread.reset();
}

void TJvHidDevice::MarkUnplugged() {
  // Cleared before closing, so OpenFile and StartThread refuse from here on.
  FPluggedIn = false;
  CloseFile();
  if (FCheckedOut) hid::raiseDeviceEvent({hid::DeviceEventKind::Unplugged, FInfo, {}});
}

void TJvHidDevice::ReadFailed(quint32 Error, bool FirstOfRun) {
  if (FController && FController->OnDeviceDataError()) FController->OnDeviceDataError()(this, Error);
  // For three failures in a row the controller's handler runs three times, but this event is
  // raised once.
  if (FirstOfRun) hid::raiseDeviceEvent({hid::DeviceEventKind::ReadFailed, FInfo, {}});
}

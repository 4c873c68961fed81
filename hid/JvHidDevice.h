#pragma once

#include "backends/HidBackend.h"
#include "backends/HidTypes.h"
#include "hid/BoundHandler.h"

#include <QtGlobal>

#include <memory>
#include <string>

class TJvHidDevice;
class TJvHidDeviceController;
class TJvHidDeviceReadThread;

// Raised on the controller's thread for every input report read from a checked-out device:
// ReportID is byte 0 of the report, Data points at byte 1 and Size is the report's length less one.
// Data is valid only during the call.
using TJvHidDataEvent = TBoundHandler<TJvHidDevice*, quint8, const quint8*, quint16>;
// Raised on the controller's thread for every read of a checked-out device that fails, with the
// device and an errno value (EIO: the interface is gone or the read failed).
using TJvHidDataErrorEvent = TBoundHandler<TJvHidDevice*, quint32>;

// One HID interface listed by a TJvHidDeviceController. The controller owns the objects that it
// lists; a device handed out by check-out belongs to its holder until the holder deletes it, which
// gives the interface back to the controller (an interface still plugged in is listed again as a
// fresh device object). All members are used on the controller's thread.
class TJvHidDevice {
 public:
  ~TJvHidDevice();
  TJvHidDevice(const TJvHidDevice&) = delete;
  TJvHidDevice& operator=(const TJvHidDevice&) = delete;

  // Vendor and product ID, read when the interface was listed; takes no device I/O.
  const HIDD_ATTRIBUTES& Attributes() const { return FAttributes; }
  // Capabilities from the report descriptor; read on first use (which may open the device).
  const HIDP_CAPS& Caps();
  // True from the listing until a scan no longer finds the interface.
  bool IsPluggedIn() const { return FPluggedIn; }
  bool IsCheckedOut() const { return FCheckedOut; }
  const hid::InterfaceInfo& Info() const { return FInfo; }

  // Opens the interface for reading and writing unless it is open; true when it is open.
  bool OpenFile();
  // Why the last OpenFile() failed; empty when it did not.
  const std::string& OpenError() const { return FOpenError; }
  void CloseFile();

  // Writes one output report (byte 0 the report ID) and returns when it has been written.
  // Opens the device on first use. Writes nothing and returns false while the device is unplugged
  // or no longer checked out.
  bool WriteFile(const void* Report, quint32 ToWrite, quint32& BytesWritten);

  // The data handler; the controller hands its OnDeviceData to the devices it lists.
  const TJvHidDataEvent& OnData() const { return FOnData; }
  void SetOnData(const TJvHidDataEvent& Handler);

 private:
  friend class TJvHidDeviceController;
  friend class TJvHidDeviceReadThread;

  TJvHidDevice(TJvHidDeviceController* Controller, std::shared_ptr<hid::Backend> Backend,
               const hid::InterfaceInfo& Info);

  void StartThread();
  void StopThread();
  void MarkUnplugged();
  // On the controller's thread, for a read of this device's reader that failed: raises the
  // controller's OnDeviceDataError, and the device event for the first failure in a row.
  void ReadFailed(quint32 Error, bool FirstOfRun);
  // True when the open connection has failed for good.
  bool ConnectionBroken() const { return FConnection && FConnection->broken(); }

  TJvHidDeviceController* FController;
  std::shared_ptr<hid::Backend> FBackend;
  hid::InterfaceInfo FInfo;
  HIDD_ATTRIBUTES FAttributes;
  HIDP_CAPS FCaps;
  bool FCapsRead = false;
  bool FPluggedIn = true;
  bool FCheckedOut = false;
  std::shared_ptr<hid::Connection> FConnection;
  std::string FOpenError;
  TJvHidDataEvent FOnData;
  std::unique_ptr<TJvHidDeviceReadThread> FReadThread;
};

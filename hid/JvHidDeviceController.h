#pragma once

#include "backends/HidBackend.h"
#include "hid/BoundHandler.h"
#include "hid/JvHidDevice.h"

#include <QObject>

#include <memory>
#include <vector>

using TNotifyEvent = TBoundHandler<QObject*>;
// The check-out predicate: true accepts the device.
using TJvHidCheckCallback = bool (*)(TJvHidDevice* HidDev);

// Lists the HID interfaces of its backend, one TJvHidDevice per interface, keeps the list up to
// date on device changes and raises OnDeviceChange, hands out devices by check-out and runs a
// reader thread for each checked-out device with a data handler. Lives on the thread that creates
// it, which must run a Qt event loop for device changes and input reports to arrive.
class TJvHidDeviceController : public QObject {
  Q_OBJECT

 public:
  // The default time slice of a reader's wait for an input report, in milliseconds.
  static constexpr quint32 DefaultDevThreadSleepTime = 100;

  // Works on hid::defaultBackend(). Posts itself one forced device-change notification, handled
  // when this thread next runs its event loop; lists no devices yet.
  explicit TJvHidDeviceController(QObject* AOwner = nullptr);
  // Clears OnDeviceChange first, then frees the devices it lists (one still checked out is only
  // marked unplugged and stays with its holder).
  ~TJvHidDeviceController() override;

  const TNotifyEvent& OnDeviceChange() const { return FOnDeviceChange; }
  // A handler that differs from the one held runs the device-change scan at once.
  void SetOnDeviceChange(const TNotifyEvent& Handler);

  const TJvHidDataEvent& OnDeviceData() const { return FOnDeviceData; }
  // Hands the handler to the listed devices that hold the previous one; a checked-out, plugged-in
  // device that can be opened starts its reader.
  void SetOnDeviceData(const TJvHidDataEvent& Handler);

  const TJvHidDataErrorEvent& OnDeviceDataError() const { return FOnDeviceDataError; }
  void SetOnDeviceDataError(const TJvHidDataErrorEvent& Handler) { FOnDeviceDataError = Handler; }

  quint32 DevThreadSleepTime() const { return FDevThreadSleepTime; }
  void SetDevThreadSleepTime(quint32 Milliseconds) { FDevThreadSleepTime = Milliseconds; }

  // Empties HidDev, then offers the listed devices that are not checked out, in list order, to
  // Check. The first one accepted that opens is checked out and stored in HidDev, its reader starts
  // if it has a data handler, and the result is true. A rejected device has its handles closed
  // again. A device that cannot be opened is passed over: one whose backend tells an access
  // problem beforehand is not offered to Check; one that Check accepts but that fails to open
  // leaves the list until a later scan finds it again.
  bool CheckOutByCallback(TJvHidDevice*& HidDev, TJvHidCheckCallback Check);

  // The listed devices, in list order.
  int Count() const { return static_cast<int>(FList.size()); }
  TJvHidDevice* Items(int Index) const { return FList.at(static_cast<std::size_t>(Index)); }

  const std::shared_ptr<hid::Backend>& Backend() const { return FBackend; }

 private:
  friend class TJvHidDevice;

  void DeviceChangeNotification(bool Forced);
  // Brings the list up to date with the backend; true when it changed.
  bool Scan();
  // A device object for the interface, not checked out, holding OnDeviceData.
  TJvHidDevice* NewDevice(const hid::InterfaceInfo& Info);
  // Drops a device that is not checked out from the list and deletes it.
  void LeaveOut(TJvHidDevice* Device);
  // Called by a checked-out device being deleted by its holder.
  void DeviceFreed(TJvHidDevice* Device);

  std::shared_ptr<hid::Backend> FBackend;
  int FListenerId = 0;
  std::vector<TJvHidDevice*> FList;
  TNotifyEvent FOnDeviceChange;
  TJvHidDataEvent FOnDeviceData;
  TJvHidDataErrorEvent FOnDeviceDataError;
  quint32 FDevThreadSleepTime = DefaultDevThreadSleepTime;
  bool FInDeviceChange = false;
};

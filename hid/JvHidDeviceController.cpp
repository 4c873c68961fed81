#include "hid/JvHidDeviceController.h"

#include "backends/DeviceEvents.h"
#include "hid/PostToThread.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <unordered_set>

TJvHidDeviceController::TJvHidDeviceController(QObject* AOwner)
    : QObject(AOwner), FBackend(hid::defaultBackend()) {
  // The backend may call from any thread; the scan always runs on this one, from its event loop.
  FListenerId = FBackend->addChangeListener(
      [this] { hid::PostToThread(this, [this] { DeviceChangeNotification(false); }); });
  QMetaObject::invokeMethod(
      this, [this] { DeviceChangeNotification(true); }, Qt::QueuedConnection);
}

TJvHidDeviceController::~TJvHidDeviceController() {
  FOnDeviceChange = {};
  FBackend->removeChangeListener(FListenerId);
  for (TJvHidDevice* device : FList) {
    device->FController = nullptr;
    if (device->FCheckedOut)
      device->MarkUnplugged();  // its holder still deletes it
    else
      delete device;
  }
  FList.clear();
}

void TJvHidDeviceController::SetOnDeviceChange(const TNotifyEvent& Handler) {
  if (Handler == FOnDeviceChange) return;
  FOnDeviceChange = Handler;
  DeviceChangeNotification(false);
}

void TJvHidDeviceController::SetOnDeviceData(const TJvHidDataEvent& Handler) {
  const TJvHidDataEvent previous = FOnDeviceData;
  FOnDeviceData = Handler;
  for (TJvHidDevice* device : std::vector<TJvHidDevice*>(FList))
    if (device->OnData() == previous) device->SetOnData(Handler);
}

bool TJvHidDeviceController::CheckOutByCallback(TJvHidDevice*& HidDev, TJvHidCheckCallback Check) {
  HidDev = nullptr;
  for (TJvHidDevice* device : std::vector<TJvHidDevice*>(FList)) {
    if (device->FCheckedOut || !device->FPluggedIn) continue;
    // An interface that this process cannot open (another program holds it, this user may not use
    // it) is no candidate. Where that shows beforehand, Check never sees it. Otherwise only
    // opening finds out, and opening comes after Check: opening a USB interface takes it from its
    // kernel driver, which must not happen to a keyboard because it was listed.
    if (!FBackend->accessProblem(device->FInfo).empty()) continue;
    if (!Check(device)) {
      device->CloseFile();
      continue;
    }
    if (!device->OpenFile()) {
      LeaveOut(device);
      continue;
    }
    device->FCheckedOut = true;
    HidDev = device;
    hid::raiseDeviceEvent({hid::DeviceEventKind::CheckedOut, device->FInfo, {}});
    device->StartThread();
    return true;
  }
  return false;
}

void TJvHidDeviceController::LeaveOut(TJvHidDevice* Device) {
  // Out of the list. One that is still present is listed again by the next scan, as a change, so
  // the holders try once more.
  std::erase(FList, Device);
  Device->FController = nullptr;
  delete Device;
}

void TJvHidDeviceController::DeviceChangeNotification(bool Forced) {
  // A notification that comes in while one is being handled is dropped, not queued.
  if (FInDeviceChange) return;
  FInDeviceChange = true;
  QPointer<TJvHidDeviceController> self(this);
  const bool changed = Scan();
  if ((changed || Forced) && FOnDeviceChange) FOnDeviceChange(this);
  if (self) FInDeviceChange = false;
}

bool TJvHidDeviceController::Scan() {
  const std::vector<hid::InterfaceInfo> present = FBackend->enumerate();
  std::unordered_set<std::string> presentPaths;
  for (const hid::InterfaceInfo& info : present) presentPaths.insert(info.path);

  bool changed = false;
  // Interfaces no longer present are marked unplugged; they stay listed while checked out. So is
  // one whose connection failed for good: should it still be present, it is listed afresh below,
  // and its holder can attach it again.
  for (TJvHidDevice* device : std::vector<TJvHidDevice*>(FList)) {
    if (device->FPluggedIn && presentPaths.count(device->FInfo.path) && !device->ConnectionBroken())
      continue;
    if (device->FPluggedIn) {
      device->MarkUnplugged();
      changed = true;
    }
    if (!device->FCheckedOut) {
      LeaveOut(device);
      changed = true;
    }
  }
  // Interfaces not listed before are appended, in the system's order.
  for (const hid::InterfaceInfo& info : present) {
    const bool listed = std::any_of(FList.begin(), FList.end(), [&](TJvHidDevice* device) {
      return device->FPluggedIn && device->FInfo.path == info.path;
    });
    if (listed) continue;
    FList.push_back(NewDevice(info));
    changed = true;
  }
  return changed;
}

TJvHidDevice* TJvHidDeviceController::NewDevice(const hid::InterfaceInfo& Info) {
  auto* device = new TJvHidDevice(this, FBackend, Info);
  device->FOnData = FOnDeviceData;
  return device;
}

void TJvHidDeviceController::DeviceFreed(TJvHidDevice* Device) {
  auto it = std::find(FList.begin(), FList.end(), Device);
  if (it == FList.end()) return;
  if (Device->FPluggedIn) {
    // The interface is still there: it is listed again, as a fresh device that is not checked out.
    *it = NewDevice(Device->FInfo);
  } else {
    FList.erase(it);
  }
}

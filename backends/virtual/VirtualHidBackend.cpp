/*
 * Keeps a set of in-memory HID interfaces: plug() adds a Device to the list, open() looks it up by
 * path and hands out a connection that shares it, and reads on that connection take what
 * sendInput() queued. The backend's mutex guards the device list and the serial counter, while
 * each device's own mutex guards its queue, flags and sink. No function here holds both at once,
 * and callbacks and change notifications run with neither held.
 */
#include "backends/virtual/VirtualHidBackend.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace hid {

VirtualHidBackend::Device::Device(InterfaceInfo info, std::uint16_t inputReportLength)
    : FInfo(std::move(info)), FInputReportLength(inputReportLength) {}

bool VirtualHidBackend::Device::isPluggedIn() const {
  std::lock_guard lock(FMutex);
  return FPluggedIn;
}

void VirtualHidBackend::Device::setOutputSink(OutputSink sink) {
  std::lock_guard lock(FMutex);
  FOutputSink = std::move(sink);
}

void VirtualHidBackend::Device::sendInput(std::vector<std::uint8_t> report) {
  {
    std::lock_guard lock(FMutex);
    FInputs.push_back(std::move(report));
  }
  // Notifying after the lock is released lets a woken reader take the mutex without blocking on
  // this thread.
  FInputArrived.notify_all();
}

std::uint64_t VirtualHidBackend::Device::inputsRead() const {
  std::lock_guard lock(FMutex);
  return FInputsRead;
}

std::size_t VirtualHidBackend::Device::inputsQueued() const {
  std::lock_guard lock(FMutex);
  return FInputs.size();
}

// Only open() acts on the reason, so connections that are already open keep working.
void VirtualHidBackend::Device::setOpenProblem(std::string reason, bool visible) {
  std::lock_guard lock(FMutex);
  FOpenProblem = std::move(reason);
  FOpenProblemVisible = visible;
}

void VirtualHidBackend::Device::setReadsFail(bool fail) {
  {
    std::lock_guard lock(FMutex);
    FReadsFail = fail;
  }
  // Wakes a reader in the middle of its wait, so that it fails at once instead of sitting out its
  // time-out.
  FInputArrived.notify_all();
}

// An open virtual interface: writes go to the device's output sink, reads take from its queue.
class VirtualHidBackend::Device::VirtualConnection : public Connection {
 public:
  explicit VirtualConnection(std::shared_ptr<Device> device) : FDevice(std::move(device)) {}

  bool write(const std::uint8_t* report, std::size_t length) override {
    // The sink is copied under the lock and called outside it, so it may call sendInput() on the
    // same device to answer; with the non-recursive mutex still held, that would deadlock.
    OutputSink sink;
    {
      std::lock_guard lock(FDevice->FMutex);
      if (!FDevice->FPluggedIn) return false;
      sink = FDevice->FOutputSink;
    }
    if (sink) sink(report, length);
    return true;
  }

  bool inputMayWait() override {
    std::lock_guard lock(FDevice->FMutex);
    // Failure counts as input too, because read() then returns -1 without waiting.
    return !FDevice->FPluggedIn || FDevice->FReadsFail || !FDevice->FInputs.empty();
  }

  int read(std::uint8_t* buffer, std::size_t capacity, int timeoutMs) override {
    std::unique_lock lock(FDevice->FMutex);
    // A time-out of 0 or less looks without waiting (a wait with a time-out already past still
    // sleeps on a timer).
    if (timeoutMs > 0)
      FDevice->FInputArrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return !FDevice->FPluggedIn || FDevice->FReadsFail || !FDevice->FInputs.empty();
      });
    // Checked before the queue: reports still queued at an unplug are not delivered, while those
    // held back by setReadsFail(true) can be read once it is reset.
    if (!FDevice->FPluggedIn || FDevice->FReadsFail) return -1;
    if (FDevice->FInputs.empty()) return 0;
    std::vector<std::uint8_t> report = std::move(FDevice->FInputs.front());
    FDevice->FInputs.pop_front();
    ++FDevice->FInputsRead;
    // A report longer than the buffer is cut and its rest is lost: 64 bytes read with a capacity
    // of 32 return 32, and the whole report has left the queue.
    const std::size_t count = std::min(capacity, report.size());
    std::memcpy(buffer, report.data(), count);
    return static_cast<int>(count);
  }

 private:
  std::shared_ptr<Device> FDevice;
};

std::shared_ptr<VirtualHidBackend::Device> VirtualHidBackend::plug(std::uint16_t vendorId,
                                                                   std::uint16_t productId,
                                                                   std::uint16_t inputReportLength,
                                                                   int interfaceNumber,
                                                                   std::string serialNumber,
                                                                   Device::OutputSink sink) {
  std::shared_ptr<Device> device;
  {
    std::lock_guard lock(FMutex);
    InterfaceInfo info;
    const int serial = FNextSerial++;
    // Serials are not reused, so paths run "virtual:1", "virtual:2" and so on. Since unplugged
    // devices stay in the list, find() relies on this to match one device only.
    info.path = "virtual:" + std::to_string(serial);
    info.vendorId = vendorId;
    info.productId = productId;
    info.interfaceNumber = interfaceNumber;
    info.productName = "virtual panel " + std::to_string(serial);
    info.origin = "virtual";
    info.location = info.path;
    info.serialNumber = std::move(serialNumber);
    // The constructor is private, which rules out std::make_shared; this class reaches it as a
    // friend.
    device.reset(new Device(std::move(info), inputReportLength));
    device->FOutputSink = std::move(sink);
    FDevices.push_back(device);
  }
  notifyChange();
  return device;
}

void VirtualHidBackend::unplug(const std::shared_ptr<Device>& device) {
  {
    std::lock_guard lock(device->FMutex);
    // A repeated unplug returns here and sends no second notification.
    if (!device->FPluggedIn) return;
    device->FPluggedIn = false;
  }
  device->FInputArrived.notify_all();
  notifyChange();
}

std::vector<std::shared_ptr<VirtualHidBackend::Device>> VirtualHidBackend::devices() const {
  std::lock_guard lock(FMutex);
  return FDevices;
}

std::vector<InterfaceInfo> VirtualHidBackend::enumerate() {
  std::vector<InterfaceInfo> result;
  for (const auto& device : devices())
    if (device->isPluggedIn()) result.push_back(device->info());
  return result;
}

// Finds unplugged devices as well, so callers that need a present one must check isPluggedIn()
// themselves.
std::shared_ptr<VirtualHidBackend::Device> VirtualHidBackend::find(const std::string& path) const {
  std::lock_guard lock(FMutex);
  for (const auto& device : FDevices)
    if (device->info().path == path) return device;
  return nullptr;
}

std::unique_ptr<Connection> VirtualHidBackend::open(const InterfaceInfo& info, std::string& error) {
  std::shared_ptr<Device> device = find(info.path);
  if (!device || !device->isPluggedIn()) {
    error = "the virtual interface is not plugged in";
    return nullptr;
  }
  {
    std::lock_guard lock(device->FMutex);
    if (!device->FOpenProblem.empty()) {
      error = device->FOpenProblem;
      return nullptr;
    }
  }
  // The connection shares ownership, so the device outlives the backend if need be. One unplugged
  // after the check above still gets a connection, whose reads return -1 and writes false.
  return std::make_unique<Device::VirtualConnection>(device);
}

HIDP_CAPS VirtualHidBackend::capabilities(const InterfaceInfo& info) {
  HIDP_CAPS caps;
  std::shared_ptr<Device> device = find(info.path);
  // An unknown path gets default-constructed capabilities; an unplugged device still reports its
  // own.
  if (!device) return caps;
  caps.UsagePage = 0xFF00;
  caps.Usage = 0x01;
  caps.InputReportByteLength = device->inputReportLength();
  caps.OutputReportByteLength = device->inputReportLength();
  return caps;
}

std::string VirtualHidBackend::accessProblem(const InterfaceInfo& info) {
  std::shared_ptr<Device> device = find(info.path);
  if (!device) return {};
  std::lock_guard lock(device->FMutex);
  // A hidden problem gives an empty string here, although open() will fail with it and
  // useProblem() tells it.
  return device->FOpenProblemVisible ? device->FOpenProblem : std::string();
}

std::string VirtualHidBackend::useProblem(const InterfaceInfo& info) {
  std::shared_ptr<Device> device = find(info.path);
  if (!device) return {};
  std::lock_guard lock(device->FMutex);
  return device->FOpenProblem;
}

}  // namespace hid

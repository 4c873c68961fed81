#pragma once

#include "backends/HidBackend.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hid {

// An in-process backend of virtual HID interfaces, for tests and the tool's virtual mode.
// Plugging and unplugging tell the controllers, which scan when their event loop next runs,
// as with the system's device-change notifications.
class VirtualHidBackend : public Backend {
 public:
  // One virtual interface. Output reports written to it go to its output sink; input reports
  // given to sendInput() wait in a queue for the reader of an open connection.
  class Device {
   public:
    const InterfaceInfo& info() const { return FInfo; }
    std::uint16_t inputReportLength() const { return FInputReportLength; }
    bool isPluggedIn() const;

    // Receives every output report written to this interface, on the writer's thread, before the
    // write returns. Set it before the interface is opened.
    using OutputSink = std::function<void(const std::uint8_t* report, std::size_t length)>;
    void setOutputSink(OutputSink sink);

    // Queues one input report (byte 0 the report ID); thread-safe.
    void sendInput(std::vector<std::uint8_t> report);
    // Input reports taken out of the queue by a reader so far.
    std::uint64_t inputsRead() const;
    // Input reports still waiting in the queue.
    std::size_t inputsQueued() const;

    // Makes opening the interface fail with the reason, as for an interface that another program
    // holds or that this user may not use; an empty reason makes it open again. Where visible,
    // accessProblem() tells the reason beforehand (as a USB interface that a program has claimed
    // or that lacks permissions shows); otherwise only opening finds out (as a socket panel that
    // another program holds).
    void setOpenProblem(std::string reason, bool visible = false);

    // Makes the reads of open connections fail (-1) while the interface stays plugged in, as a
    // device that stops answering does; false lets them read again.
    void setReadsFail(bool fail);

   private:
    friend class VirtualHidBackend;
    class VirtualConnection;
    Device(InterfaceInfo info, std::uint16_t inputReportLength);

    InterfaceInfo FInfo;
    std::uint16_t FInputReportLength;
    mutable std::mutex FMutex;
    std::condition_variable FInputArrived;
    std::deque<std::vector<std::uint8_t>> FInputs;
    std::uint64_t FInputsRead = 0;
    bool FPluggedIn = true;
    std::string FOpenProblem;
    bool FOpenProblemVisible = false;
    bool FReadsFail = false;
    OutputSink FOutputSink;
  };

  // Plugs in a further interface, appended to the list, and notifies the controllers. Sink, when
  // given, receives its output reports from the start (a holder may open it at once).
  std::shared_ptr<Device> plug(std::uint16_t vendorId, std::uint16_t productId,
                               std::uint16_t inputReportLength, int interfaceNumber = 0,
                               std::string serialNumber = {}, Device::OutputSink sink = {});
  // Unplugs the interface: it leaves the list, its open connections fail from now on, and the
  // controllers are notified.
  void unplug(const std::shared_ptr<Device>& device);
  // The interfaces plugged in so far, in plug order, unplugged ones included.
  std::vector<std::shared_ptr<Device>> devices() const;

  std::vector<InterfaceInfo> enumerate() override;
  std::unique_ptr<Connection> open(const InterfaceInfo& info, std::string& error) override;
  HIDP_CAPS capabilities(const InterfaceInfo& info) override;
  std::string accessProblem(const InterfaceInfo& info) override;
  std::string useProblem(const InterfaceInfo& info) override;

 private:
  std::shared_ptr<Device> find(const std::string& path) const;

  mutable std::mutex FMutex;
  std::vector<std::shared_ptr<Device>> FDevices;
  int FNextSerial = 1;
};

}  // namespace hid

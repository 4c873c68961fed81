// libFuzzer target for the component's handling of input reports: each input is one report that
// a virtual panel sends; it travels the reader thread and the hand-over to TVelquon's data handler,
// which decodes remote-control codes, switches LED 4 and raises OnIrCommand. Nothing may crash,
// read out of bounds or raise an event with an address or command out of range.

#include "backends/virtual/VirtualHidBackend.h"
#include "component/Velquon.h"
#include "emulator/VirtualPanel.h"
#include "emulator/VirtualPanelDevice.h"
#include "hid/HidTrace.h"
#include "tests/support/InputCounter.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdlib>
#include <memory>

namespace {

class Rig {
 public:
  Rig() {
    hid::setDefaultBackend(Backend);
    Device = Backend->plug(0x07C0, 0x1501, 8);
    emulator::connectPanel(*Device, Panel);
    Component = std::make_unique<TVelquon>(nullptr);
    Component->SetOnIrCommand(TIREvent(this, &Rig::IrCommand));
    hid::setTraceListener(&Inputs);
  }

  void IrCommand(quint8 RemoteType, quint8 RemoteKey, bool Toggle) {
    if (RemoteType > 31 || RemoteKey > 127 || Toggle != Component->Led4()) std::abort();
  }

  // Sends one report and returns once the component has handled it.
  void Send(const quint8* data, std::size_t size) {
    const long long expected = Inputs.Count + 1;
    Device->sendInput(std::vector<quint8>(data, data + size));
    while (Inputs.Count < expected) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QCoreApplication::processEvents();  // the hand-over in which the handler ran has returned
    if (Panel->errorCount() != 0) std::abort();  // the LED 4 writes must be well-formed
  }

  std::shared_ptr<hid::VirtualHidBackend> Backend = std::make_shared<hid::VirtualHidBackend>();
  std::shared_ptr<hid::VirtualHidBackend::Device> Device;
  std::shared_ptr<emulator::VirtualPanel> Panel = std::make_shared<emulator::VirtualPanel>();
  std::unique_ptr<TVelquon> Component;
  testsupport::InputCounter Inputs;
};

Rig* TheRig = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  new QGuiApplication(*argc, *argv);  // lives as long as the fuzzing process
  TheRig = new Rig;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const quint8* data, std::size_t size) {
  // A report of no bytes is no report: the reader hands over only what it read.
  if (size == 0) return 0;
  TheRig->Send(data, std::min<std::size_t>(size, 64));
  return 0;
}

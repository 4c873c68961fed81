#include "ScriptRunner.h"

#include "EventPump.h"
#include "FileName.h"
#include "InterfaceList.h"
#include "Output.h"
#include "PanelPicture.h"
#include "PbmWriter.h"
#include "ScriptParser.h"
#include "ScriptSource.h"
#include "SignalWatcher.h"
#include "ToolError.h"

#include <csignal>

namespace tool {

namespace {

// How long receive waits for the component to handle its report: the reader looks for input in
// slices of 100 ms, so this is ample for a panel that is attached.
constexpr int kReceiveTimeoutMs = 3000;

class ScriptExecution {
 public:
  ScriptExecution(PanelHost& host, SignalWatcher& interrupts)
      : FHost(host), FInterrupts(interrupts) {}

  void run(const ScriptCommand& command) {
    std::visit([this](const auto& each) { execute(each); }, command);
  }

 private:
  TVelquon& component() { return FHost.component(); }
  // The virtual interfaces and their panels; every command that needs them starts here.
  VirtualRig& rig() {
    if (!FHost.rig()) throw ToolError("only in virtual mode (run --virtual)");
    return *FHost.rig();
  }

  void execute(const ShowCommand& show) {
    component().SetBitmap(loadPanelFrame(fileName(show.file)));
  }
  void execute(const RotateCommand& rotate) { component().SetRotate180(rotate.on); }
  void execute(const LedCommand& led) { setLed(component(), led.led, led.on); }
  void execute(const LedBitsCommand& bits) { component().ChangeLedBits(bits.mask, bits.on); }
  void execute(const WaitCommand& wait) { runEventLoopFor(wait.milliseconds, FInterrupts); }
  void execute(const SaveCommand& save) { writePbm(fileName(save.file), component().Bitmap()); }
  void execute(const EchoCommand& echo) { printLine(echo.text); }
  void execute(const ListCommand&) {
    for (const std::string& line : describeInterfaces()) printLine(line);
  }
  void execute(const PlugCommand& plug) {
    rig().plug(plug.vendorId, plug.productId, plug.inputReportLength);
  }
  void execute(const UnplugCommand& unplug) { rig().unplug(unplug.number); }
  void execute(const ReceiveCommand& receive) {
    const VirtualRig::Interface* target = rig().firstPlugged();
    if (!target) throw ToolError("no virtual interface is plugged in");
    const std::size_t capacity = target->device->inputReportLength();
    if (receive.report.size() > capacity)
      throw ToolError("the report has " + std::to_string(receive.report.size()) +
                      " bytes; interface " + std::to_string(target->number) +
                      " has input reports of " + std::to_string(capacity));
    const std::string& path = target->device->info().path;
    const quint64 before = FHost.tap().inputsHandled(path);
    target->device->sendInput(receive.report);
    const bool handled = runEventLoopUntil([&] { return FHost.tap().inputsHandled(path) > before; },
                                           kReceiveTimeoutMs, FInterrupts);
    if (!handled && !FInterrupts.caught())
      throw ToolError("interface " + std::to_string(target->number) +
                      " sent the report but the component did not read it within " +
                      std::to_string(kReceiveTimeoutMs) +
                      " ms: no panel is attached on that interface");
  }
  void execute(const LcdCommand& lcd) {
    const VirtualRig::Interface& shown = rig().panelInView();
    writePbm(fileName(lcd.file), shown.panel->glass());
  }
  void execute(const LedsCommand&) {
    const VirtualRig::Interface& shown = rig().panelInView();
    std::string line = "leds";
    for (int led = 1; led <= 5; ++led)
      line.append(" ")
          .append(std::to_string(led))
          .append(shown.panel->isLedLit(led) ? "=on" : "=off");
    printLine(line);
  }

  PanelHost& FHost;
  SignalWatcher& FInterrupts;
};

}  // namespace

int runScript(const Invocation& invocation, SignalWatcher& interrupts) {
  ScriptSource source(invocation.file, interrupts.wakeFd());
  PanelHost host(invocation.virtualMode, invocation.trace);
  host.printKeys();
  ScriptExecution execution(host, interrupts);

  int status = 0;
  int lineNumber = 0;
  handlePendingEvents();
  // A script whose output can't be written stops; the tool then ends with status 2.
  while (!interrupts.caught() && !outputFailed()) {
    std::optional<std::string> line;
    try {
      line = source.nextLine();
    } catch (const ToolError& error) {
      printError(error.what());
      status = 2;
      break;
    }
    if (!line) break;
    ++lineNumber;
    std::string failure;
    try {
      const std::optional<ScriptCommand> command = parseScriptLine(*line);
      if (!command) continue;
      try {
        execution.run(*command);
      } catch (const ToolError& error) {
        failure = commandName(*command) + ": " + error.what();
      }
    } catch (const ToolError& error) {
      failure = error.what();
    }
    if (!failure.empty()) {
      printError("line " + std::to_string(lineNumber) + ": " + failure);
      status = 2;
      break;
    }
    handlePendingEvents();
  }
  if (status == 0 && interrupts.caught()) {
    printError(interrupts.caught() == SIGPIPE ? "standard output was closed" : "interrupted");
    status = 128 + interrupts.caught();
  }
  return status;  // the host's destruction is the component's normal shutdown
}

}  // namespace tool

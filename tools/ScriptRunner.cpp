#include "tools/ScriptRunner.h"

#include "tools/CommandScreen.h"

#include "qtprogram/SignalWatcher.h"
#include "tools/EventPump.h"
#include "tools/FileName.h"
#include "tools/FramePictures.h"
#include "tools/InterfaceList.h"
#include "tools/Output.h"
#include "tools/PbmWriter.h"
#include "tools/PrintableText.h"
#include "tools/ScriptParser.h"
#include "tools/ScriptSource.h"
#include "tools/ToolError.h"

#include <csignal>
#include <deque>
#include <map>
#include <stdexcept>

namespace tool {

namespace {

// How long receive waits for the component to handle its report: the reader looks for input in
// slices of 100 ms, so this is ample for a panel that is attached.
constexpr int kReceiveTimeoutMs = 3000;

// What each script command of the command table does.
class ScriptExecution {
 public:
  ScriptExecution(ComponentHost& host, SignalWatcher& interrupts)
      : FHost(host), FInterrupts(interrupts) {}

  void run(const ScriptCommand& line) {
    using Action = void (ScriptExecution::*)(const CommandArguments&);
    static const std::map<std::string_view, Action> actions = {
        {"show", &ScriptExecution::show},       {"rotate", &ScriptExecution::rotate},
        {"led", &ScriptExecution::led},         {"ledbits", &ScriptExecution::ledBits},
        {"wait", &ScriptExecution::wait},       {"save", &ScriptExecution::save},
        {"echo", &ScriptExecution::echo},       {"list", &ScriptExecution::list},
        {"plug", &ScriptExecution::plug},       {"unplug", &ScriptExecution::unplug},
        {"receive", &ScriptExecution::receive}, {"lcd", &ScriptExecution::lcd},
        {"leds", &ScriptExecution::leds},       {"dither", &ScriptExecution::dither},
    };
    const auto action = actions.find(line.command->name);
    if (action == actions.end())
      throw std::logic_error("the script command " + std::string(line.command->name) +
                             " has no action");
    (this->*action->second)(line.arguments);
  }

 private:
  TVelquon& component() { return FHost.component(); }
  // The virtual interfaces and their panels, for the commands that only go in virtual mode.
  VirtualRig& rig() {
    // The parser already refuses kVirtualOnly commands outside virtual mode; this is reached only
    // if a command using the rig lacks that flag in the table.
    if (!FHost.rig()) throw std::logic_error("a virtual-only command outside virtual mode");
    return *FHost.rig();
  }

  void show(const CommandArguments& arguments) {
    component().SetBitmap(loadPanelFrame(fileName(arguments.text(0)), {.dither = FDither}));
  }
  void dither(const CommandArguments& arguments) {
    if (!picture::ditherFromName(arguments.text(0), FDither))
      throw ToolError("unknown dithering " + quotedText(arguments.text(0)) +
                      " (fs, ordered or none)");
  }
  void rotate(const CommandArguments& arguments) { component().SetRotate180(arguments.on(0)); }
  void led(const CommandArguments& arguments) {
    setLed(component(), arguments.number(0), arguments.on(1));
  }
  void ledBits(const CommandArguments& arguments) {
    component().ChangeLedBits(static_cast<quint8>(arguments.number(0)), arguments.on(1));
  }
  void wait(const CommandArguments& arguments) {
    runEventLoopFor(arguments.number(0), FInterrupts);
  }
  void save(const CommandArguments& arguments) {
    writePbm(fileName(arguments.text(0)), component().Bitmap());
  }
  void echo(const CommandArguments& arguments) { printLine(arguments.text(0)); }
  void list(const CommandArguments&) {
    for (const std::string& line : describeInterfaces()) printLine(line);
  }
  void plug(const CommandArguments& arguments) {
    const UsbIds ids = arguments.usbIds(0);
    rig().plug(ids.vendorId, ids.productId, static_cast<quint16>(arguments.number(1, 8)));
  }
  void unplug(const CommandArguments& arguments) { rig().unplug(arguments.number(0, 0)); }
  void receive(const CommandArguments& arguments) {
    const std::vector<quint8>& report = arguments.bytes(0);
    const VirtualRig::Interface* target = rig().firstPlugged();
    if (!target) throw ToolError("no virtual interface is plugged in");
    const std::size_t capacity = target->device->inputReportLength();
    if (report.size() > capacity)
      throw ToolError("the report has " + std::to_string(report.size()) + " bytes; interface " +
                      std::to_string(target->number) + " has input reports of " +
                      std::to_string(capacity));
    const std::string& path = target->device->info().path;
    const quint64 before = FHost.tap().inputsHandled(path);
    target->device->sendInput(report);
    const bool handled = runEventLoopUntil([&] { return FHost.tap().inputsHandled(path) > before; },
                                           kReceiveTimeoutMs, FInterrupts);
    if (!handled && !FInterrupts.caught())
      throw ToolError("interface " + std::to_string(target->number) +
                      " sent the report but the component did not read it within " +
                      std::to_string(kReceiveTimeoutMs) +
                      " ms: no panel is attached on that interface");
  }
  void lcd(const CommandArguments& arguments) {
    const VirtualRig::Interface& shown = rig().panelInView();
    writePbm(fileName(arguments.text(0)), shown.panel->glass());
  }
  void leds(const CommandArguments&) {
    const VirtualRig::Interface& shown = rig().panelInView();
    std::string line = "leds";
    for (int led = 1; led <= 5; ++led)
      line.append(" ")
          .append(std::to_string(led))
          .append(shown.panel->isLedLit(led) ? "=on" : "=off");
    printLine(line);
  }

  ComponentHost& FHost;
  SignalWatcher& FInterrupts;
  picture::Dither FDither = kStillDither;  // of the show lines
};

struct NumberedCommand {
  int line = 0;
  ScriptCommand command;
};

// The commands of a script in order, blank and comment lines left out: read and checked line by
// line as they come, or all of them ahead (readAhead()), so that a bad line anywhere is found
// before the first command runs.
class ScriptCommands {
 public:
  ScriptCommands(ScriptSource& source, bool virtualMode)
      : FSource(source), FVirtualMode(virtualMode) {}

  // Reads and checks the whole script now. Throws ToolError as next() does.
  void readAhead() {
    while (std::optional<NumberedCommand> command = read()) FAhead.push_back(std::move(*command));
    FReadAhead = true;
  }

  // The next command; nullopt at the end of the script (or when a signal came). Throws ToolError
  // with the whole message for a bad line ("line N: ...") or a script that cannot be read.
  std::optional<NumberedCommand> next() {
    if (!FReadAhead) return read();
    if (FAhead.empty()) return std::nullopt;
    NumberedCommand command = std::move(FAhead.front());
    FAhead.pop_front();
    return command;
  }

 private:
  std::optional<NumberedCommand> read() {
    while (std::optional<std::string> line = FSource.nextLine()) {
      ++FLineNumber;
      try {
        if (std::optional<ScriptCommand> command = parseScriptLine(*line, FVirtualMode))
          return NumberedCommand{FLineNumber, std::move(*command)};
      } catch (const ToolError& error) {
        throw ToolError("line " + std::to_string(FLineNumber) + ": " + error.what());
      }
    }
    return std::nullopt;
  }

  ScriptSource& FSource;
  bool FVirtualMode;
  int FLineNumber = 0;
  bool FReadAhead = false;
  std::deque<NumberedCommand> FAhead;
};

// The status of a script that a signal ended, told on standard error.
int interruptedStatus(const SignalWatcher& interrupts) {
  printError(interrupts.caught() == SIGPIPE ? "standard output was closed" : "interrupted");
  return 128 + interrupts.caught();
}

}  // namespace

int runScript(const Invocation& invocation, SignalWatcher& interrupts) {
  ScriptSource source(invocation.arguments.text(0), interrupts.wakeFd());
  ScriptCommands commands(source, invocation.virtualMode != VirtualMode::None);
  // A file is checked whole, before the panel is touched; a pipe's or a terminal's lines are
  // checked as they come, each before it runs.
  if (source.isRegularFile()) {
    try {
      commands.readAhead();
    } catch (const ToolError& error) {
      printError(error.what());
      return 2;
    }
    if (interrupts.caught()) return interruptedStatus(interrupts);
  }
  ComponentHost host(invocation.virtualMode, invocation.trace);
  host.printKeys();
  ScriptExecution execution(host, interrupts);

  int status = 0;
  handlePendingEvents();
  // A script whose output can't be written stops; the tool then ends with status 2.
  while (!interrupts.caught() && !outputFailed()) {
    std::optional<NumberedCommand> command;
    try {
      command = commands.next();
    } catch (const ToolError& error) {
      printError(error.what());
      status = 2;
      break;
    }
    if (!command) break;
    try {
      execution.run(command->command);
    } catch (const ToolError& error) {
      printError("line " + std::to_string(command->line) + ": " +
                 std::string(command->command.command->name) + ": " + error.what());
      status = 2;
      break;
    }
    handlePendingEvents();
  }
  // The end of the script's time (--for) is no interruption.
  if (status == 0 && interrupts.caught() && !timeIsUp(interrupts.caught()))
    status = interruptedStatus(interrupts);
  return status;  // the host's destruction is the component's normal shutdown
}

}  // namespace tool

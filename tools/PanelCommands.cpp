#include "PanelCommands.h"

#include "EventPump.h"
#include "FileName.h"
#include "InterfaceList.h"
#include "JvHidDevice.h"
#include "Output.h"
#include "PanelPicture.h"
#include "PrintableText.h"
#include "SignalWatcher.h"

#include <QEventLoop>

namespace tool {

namespace {

using Command = Invocation::Command;

// What the tool knows of the attached panel, learnt from the reports the component sends.
struct PanelState {
  int attachments = 0;
  bool usable = false;      // the last attachment's first write went through
  std::string description;  // "07C0:1501 (1-1:1.1)"
  std::string problem;      // why the last attached panel cannot be used
};

}  // namespace

int runPanelCommand(const Invocation& command, SignalWatcher& interrupts) {
  QImage frame;
  if (command.command == Command::Show) frame = loadPanelFrame(fileName(command.file));

  PanelState panel;

  const auto onAttach = [&](const TJvHidDevice& device, bool written) {
    ++panel.attachments;
    panel.usable = written;
    panel.description = describeDevice(device);
    panel.problem.clear();
    if (!written) {
      panel.problem = attachProblem(device);
      if (panel.problem.empty()) panel.problem = "the panel did not take the first report";
    }
    if (panel.attachments == 1) return;  // the start, inside the component's constructor
    if (!written) {
      printError("panel " + panel.description + " attached but cannot be used: " + panel.problem);
      return;
    }
    // The component gives the panel its picture and LEDs itself.
    printError("panel " + panel.description + " attached");
  };

  PanelHost host(command.virtualMode, command.trace, onAttach);
  TVelquon& component = host.component();

  if (panel.attachments == 0) {
    const std::vector<std::string> unusable = unusablePanelCandidates();
    const std::string note = command.virtualMode == VirtualMode::None ? missingUsbNote() : "";
    if (!unusable.empty()) {
      printError("no usable panel found:");
      for (const std::string& candidate : unusable) printError("  " + candidate);
    } else {
      printError(note.empty() ? "no panel found (velquon list shows the HID interfaces)"
                              : "no panel found: " + note);
    }
    return 1;
  }
  if (!panel.usable) {
    printError("the panel " + panel.description + " cannot be used: " + panel.problem);
    return 1;
  }

  // Tell when the panel goes away; the component itself lets go of it and attaches it again.
  host.watchUnplugging([] { printError("the panel was unplugged; waiting for it to come back"); });

  handlePendingEvents();
  // The trace could not be written: the tool ends, with the panel let go of as usual.
  if (outputFailed()) return 0;
  switch (command.command) {
    case Command::Show:
      component.SetBitmap(frame);
      printError("showing " + printableText(command.file) +
                 "; interrupt (Ctrl-C) to clear the panel and end");
      break;
    case Command::Led:
      setLed(component, command.led, command.on);
      printError("LED " + std::to_string(command.led) + (command.on ? " on" : " off") +
                 "; interrupt (Ctrl-C) to switch the LEDs off and end");
      break;
    case Command::Listen:
      host.printKeys();
      printError("listening for remote-control keys; interrupt (Ctrl-C) to end");
      break;
    default:
      break;
  }

  // Until a signal comes, or the output (the trace, the keys) can't be written any more.
  if (!interrupts.caught() && !outputFailed()) {
    QEventLoop loop;
    QObject::connect(&interrupts, &SignalWatcher::signalled, &loop, &QEventLoop::quit);
    setOutputFailureHandler(
        [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
    loop.exec();
    setOutputFailureHandler({});
  }
  return 0;  // the host's destruction is the component's normal shutdown
}

}  // namespace tool

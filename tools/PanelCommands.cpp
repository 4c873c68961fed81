#include "PanelCommands.h"

#include "EventPump.h"
#include "FileName.h"
#include "InterfaceList.h"
#include "Output.h"
#include "PanelPicture.h"
#include "PrintableText.h"
#include "SignalWatcher.h"

#include <QEventLoop>

#include <functional>

namespace tool {

namespace {

// What the tool knows of the attached panel, learnt from the HID layer's device events.
struct PanelState {
  int attachments = 0;
  bool usable = false;      // the last attachment's first write went through
  std::string description;  // "07C0:1501 (1-1:1.1)"
  std::string problem;      // why the last attached panel cannot be used
};

// Creates the component on the invocation's backend and, once the panel is there, starts the
// command, which then keeps running until a signal comes or the output fails.
int holdPanel(const Invocation& command, SignalWatcher& interrupts,
              const std::function<void(PanelHost&)>& start) {
  PanelState panel;

  const auto onAttach = [&](const hid::InterfaceInfo& info, bool written,
                            const std::string& problem) {
    ++panel.attachments;
    panel.usable = written;
    panel.description = describeInterface(info);
    panel.problem = problem;
    if (panel.attachments == 1) return;  // the start, inside the component's constructor
    if (!written) {
      printError("panel " + panel.description + " attached but cannot be used: " + panel.problem);
      return;
    }
    // The component gives the panel its picture and LEDs itself.
    printError("panel " + panel.description + " attached");
  };

  PanelHost host(command.virtualMode, command.trace, onAttach);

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
  start(host);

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

}  // namespace

int showPicture(const Invocation& command, SignalWatcher& interrupts) {
  const std::string file = command.arguments.text(0);
  const QImage frame = loadPanelFrame(
      fileName(file), {.dither = command.dither.value_or(kStillDither), .invert = command.invert});
  return holdPanel(command, interrupts, [&](PanelHost& host) {
    host.component().SetBitmap(frame);
    printError("showing " + printableText(file) +
               "; interrupt (Ctrl-C) to clear the panel and end");
  });
}

int switchLed(const Invocation& command, SignalWatcher& interrupts) {
  const int led = command.arguments.number(0);
  const bool on = command.arguments.on(1);
  return holdPanel(command, interrupts, [&](PanelHost& host) {
    setLed(host.component(), led, on);
    printError("LED " + std::to_string(led) + (on ? " on" : " off") +
               "; interrupt (Ctrl-C) to switch the LEDs off and end");
  });
}

int listenForKeys(const Invocation& command, SignalWatcher& interrupts) {
  return holdPanel(command, interrupts, [](PanelHost& host) {
    host.printKeys();
    printError("listening for remote-control keys; interrupt (Ctrl-C) to end");
  });
}

}  // namespace tool

#include "tools/ShowLedListen.h"

#include "qtprogram/SignalWatcher.h"
#include "tools/EventPump.h"
#include "tools/FileName.h"
#include "tools/FramePacer.h"
#include "tools/FramePictures.h"
#include "tools/InterfaceList.h"
#include "tools/MotionSource.h"
#include "tools/Output.h"
#include "tools/PrintableText.h"
#include "tools/ToolError.h"

#include <QEventLoop>

#include <cstdio>
#include <functional>
#include <iomanip>
#include <sstream>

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
// command, which then keeps running until a signal comes or the output fails (or, without
// UntilInterrupted, ends when start returns).
int holdPanel(const Invocation& command, SignalWatcher& interrupts,
              const std::function<void(ComponentHost&)>& start, bool untilInterrupted = true) {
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

  ComponentHost host(command.virtualMode, command.trace, onAttach);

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
  if (!untilInterrupted) return 0;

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
  return holdPanel(command, interrupts, [&](ComponentHost& host) {
    host.component().SetBitmap(frame);
    printError("showing " + printableText(file) +
               "; interrupt (Ctrl-C) to clear the panel and end");
  });
}

namespace {

// The steady clock, waited on in the event loop (so that the panel's comings and goings are
// handled meanwhile) until a signal comes.
class EventLoopClock : public PacingClock {
 public:
  explicit EventLoopClock(SignalWatcher& interrupts) : FInterrupts(interrupts) {}
  Clock::time_point now() override { return Clock::now(); }
  bool waitUntil(Clock::time_point time) override {
    for (;;) {
      if (FInterrupts.caught() || outputFailed()) return false;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(time - Clock::now()).count();
      if (left <= 0) return true;
      if (!runEventLoopFor(static_cast<int>(left), FInterrupts)) return false;
    }
  }

 private:
  SignalWatcher& FInterrupts;
};

}  // namespace

int playMotion(const Invocation& command, SignalWatcher& interrupts) {
  const std::string file = command.arguments.text(0);
  const bool standardInput = file == "-";
  std::unique_ptr<MotionSource> source =
      standardInput ? openPnmStream(stdin, command.fps) : openAnimation(fileName(file));
  // The first picture is read before the panel is taken: a file that is no animation fails at
  // once.
  std::optional<MotionFrame> frame = source->next();
  if (!frame) throw ToolError("no pictures on standard input");
  const PictureStyle style{.dither = command.dither.value_or(kMotionDither),
                           .invert = command.invert};
  return holdPanel(
      command, interrupts,
      [&](ComponentHost& host) {
        EventLoopClock clock(interrupts);
        FramePacer pacer(clock);
        const quint64 reportsBefore = host.tap().outputsWritten();
        for (; frame; frame = source->next()) {
          if (!pacer.admit(frame->delayMs)) {
            if (pacer.stopped()) break;
            continue;
          }
          host.component().SetBitmap(panelFrame(frame->picture, style));
        }
        pacer.finish();
        const quint64 reports = host.tap().outputsWritten() - reportsBefore;
        const double seconds = std::chrono::duration<double>(pacer.elapsed()).count();
        std::ostringstream note;
        note << "played " << printableText(file) << ": " << pacer.shown() << " frames shown, "
             << pacer.dropped() << " dropped, " << reports << " reports, " << std::fixed
             << std::setprecision(0) << (seconds > 0 ? reports / seconds : 0.0)
             << " reports a second (" << picture::ditherName(style.dither) << " dithering)";
        printError(note.str());
      },
      false);
}

int switchLed(const Invocation& command, SignalWatcher& interrupts) {
  const int led = command.arguments.number(0);
  const bool on = command.arguments.on(1);
  return holdPanel(command, interrupts, [&](ComponentHost& host) {
    setLed(host.component(), led, on);
    printError("LED " + std::to_string(led) + (on ? " on" : " off") +
               "; interrupt (Ctrl-C) to switch the LEDs off and end");
  });
}

int listenForKeys(const Invocation& command, SignalWatcher& interrupts) {
  return holdPanel(command, interrupts, [](ComponentHost& host) {
    host.printKeys();
    printError("listening for remote-control keys; interrupt (Ctrl-C) to end");
  });
}

}  // namespace tool

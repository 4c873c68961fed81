/*
 * Runs one panel session from the server's calls: frames and LED states go in, remote control
 * events come out as key names. The first call that needs the session makes it, and each show,
 * follow or nextKey polls it, since it has no thread of its own. The last frame and LED mask
 * handed over are remembered, so a repeat costs little more than a poll. After close() those three
 * calls return at once.
 */
#include "lcdd/PanelLink.h"

#include "lcdd/LcdProcApi.h"

#include <chrono>
#include <utility>

namespace lcdd {

// Settings is kept by reference, so the caller's object must outlive the link.
PanelLink::PanelLink(const Settings& settings, BackendFactory factory, Log log)
    : FSettings(settings),
      FFactory(std::move(factory)),
      FLog(std::move(log)),
      FRepeater(settings.keyRepeatDelayMs, settings.keyRepeatIntervalMs) {}

PanelLink::~PanelLink() {
  close();
}

core::PanelSession& PanelLink::session() {
  if (!FSession) {
    core::PanelSession::Options options;
    options.choice = {FSettings.device, FSettings.serial};
    options.lookAgain = std::chrono::milliseconds(FSettings.lookForPanelMs);
    options.ownThread = false;
    options.notices = [this](const core::SessionNotice& notice) { tell(notice); };
    FSession = std::make_unique<core::PanelSession>(FFactory(), std::move(options));
    FSession->setRotate180(FSettings.rotate180);
    if (FSettings.screen) FSession->setScreen(*FSettings.screen);
    // Opening is tried here once. Whatever the outcome, the session is kept, and later calls rely
    // on poll() instead.
    std::string error;
    FSession->open(error);
  }
  return *FSession;
}

void PanelLink::tell(const core::SessionNotice& notice) {
  using Kind = core::SessionNotice::Kind;
  switch (notice.kind) {
    case Kind::Attached:
      FLog(lcdproc::kReportNotice,
           "panel attached: " + notice.info.path + " (" + notice.info.productName + ")");
      break;
    case Kind::Lost:
      FLog(lcdproc::kReportNotice, "panel " + notice.info.path + " lost (" + notice.detail +
                                       "); waiting for it to come back");
      break;
    case Kind::CannotOpen:
      FLog(lcdproc::kReportError, "cannot open the panel: " + notice.detail);
      break;
    case Kind::Missing:
      FLog(lcdproc::kReportNotice, "no panel found yet; it is taken as soon as it is plugged in");
      break;
    case Kind::LetGo:
      FLog(lcdproc::kReportInfo, "panel " + notice.info.path + " cleared and let go");
      break;
  }
}

void PanelLink::show(const PixelFrame& frame, unsigned leds) {
  if (FClosed) return;
  // Comes before the frame comparison, so an unchanged picture still polls the panel and passes on
  // new LEDs.
  follow(leds);
  core::PanelSession& panel = session();
  // LCDd flushes the same screen again and again; the session keeps (and restores) what it was
  // given last. The frame is in the glass's layout already: the session sends it as it is.
  if (FShown && *FShown == frame) return;
  panel.show(frame.bytes());
  FShown = frame;
  if (!FSettings.frameLog.empty()) logFrame(frame);
}

void PanelLink::logFrame(const PixelFrame& frame) {
  if (!FFrameLogTried) {
    // Set before the attempt, so a file that cannot be opened is reported once, not at every new
    // frame.
    FFrameLogTried = true;
    FFrameLog.open(FSettings.frameLog, std::ios::binary | std::ios::app);
    if (!FFrameLog) FLog(lcdproc::kReportError, "cannot write the frame log " + FSettings.frameLog);
  }
  if (!FFrameLog.is_open()) return;
  // Each record is the bare 1024 bytes (128 columns by 8 pages), without a header.
  FFrameLog.write(reinterpret_cast<const char*>(frame.bytes().data()),
                  static_cast<std::streamsize>(frame.bytes().size()));
  FFrameLog.flush();
}

void PanelLink::follow(unsigned leds) {
  if (FClosed) return;
  core::PanelSession& panel = session();
  panel.poll();
  // Empty until the first call, so even a first mask of 0 is sent.
  if (FLedsGiven == leds) return;
  panel.setLeds(leds);
  FLedsGiven = leds;
}

const char* PanelLink::nextKey() {
  if (FClosed) return nullptr;
  core::PanelSession& panel = session();
  panel.poll();
  // Events that give no key are used up; the first that does ends the loop, leaving later ones for
  // the next call.
  while (const std::optional<core::RemoteEvent> event = panel.nextEvent(std::chrono::seconds(0))) {
    // A negative address setting accepts every remote. Foreign codes are dropped before they can
    // touch the repeat state.
    if (FSettings.remoteAddress >= 0 && event->code.address != FSettings.remoteAddress) continue;
    // The event's own time, not the time of this call, so late polling does not distort the repeat
    // timing.
    const long long atMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(event->at.time_since_epoch()).count();
    if (!FRepeater.isKey(event->kind, atMs)) continue;
    if (const char* key = FSettings.keys.keyFor(event->code.command)) return key;
  }
  return nullptr;
}

void PanelLink::close() {
  if (FClosed) return;
  FClosed = true;
  // A link that was never used has no session, and none is made just to close it.
  if (FSession) FSession->close();
}

}  // namespace lcdd

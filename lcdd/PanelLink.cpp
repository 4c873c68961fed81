#include "PanelLink.h"

#include "LcdProcApi.h"

#include "protocol/FrameTransfer.h"
#include "protocol/PanelIds.h"
#include "protocol/Rc5Decoder.h"
#include "protocol/Reports.h"
#include "protocol/SessionSequences.h"

#include <array>
#include <utility>

namespace lcdd {

namespace {

constexpr std::uint32_t kLit = 0x000000;
constexpr std::uint32_t kUnlit = 0xFFFFFF;
constexpr int kLedCount = 5;

// Hands the reports of a protocol operation to the panel until one fails to go out.
class ConnectionSink final : public protocol::ReportSink {
 public:
  explicit ConnectionSink(hid::Connection& connection) : FConnection(connection) {}
  void send(const protocol::Report& report) override {
    if (FFailed) return;
    FFailed = !FConnection.write(report.data(), report.size());
  }
  bool failed() const { return FFailed; }

 private:
  hid::Connection& FConnection;
  bool FFailed = false;
};

std::uint8_t withLeds(std::uint8_t expander, unsigned leds) {
  for (int led = 0; led < kLedCount; ++led)
    expander = protocol::withLedBits(expander, protocol::kLedBits[static_cast<std::size_t>(led)],
                                     (leds >> led & 1) != 0);
  return expander;
}

// A USB interface's path ends in "@address", which changes at every plug-in.
std::string withoutAddress(const std::string& path) {
  const std::size_t at = path.rfind('@');
  return at == std::string::npos ? path : path.substr(0, at);
}

}  // namespace

PanelLink::PanelLink(const Settings& settings, BackendFactory factory, Log log)
    : FSettings(settings),
      FFactory(std::move(factory)),
      FLog(std::move(log)),
      FRepeater(settings.keyRepeatDelayMs, settings.keyRepeatIntervalMs) {}

PanelLink::~PanelLink() {
  close();
  if (FBackend) FBackend->removeChangeListener(FListener);
}

bool PanelLink::wanted(const hid::InterfaceInfo& info) const {
  if (!protocol::isPanelIds(info.vendorId, info.productId)) return false;
  if (!FSettings.device.empty() && info.path != FSettings.device &&
      withoutAddress(info.path) != FSettings.device)
    return false;
  if (!FSettings.serial.empty() && info.serialNumber != FSettings.serial) return false;
  return true;
}

bool PanelLink::ensurePanel(long long nowMs) {
  if (FConnection) return true;
  if (!FBackend) {
    FBackend = FFactory();
    FListener = FBackend->addChangeListener([changed = FChanged] { changed->store(true); });
  }
  const bool changed = FChanged->exchange(false);
  if (!changed && FLookedOnce && nowMs - FLookedAt < FSettings.lookForPanelMs) return false;
  FLookedOnce = true;
  FLookedAt = nowMs;
  for (const hid::InterfaceInfo& info : FBackend->enumerate()) {
    if (!wanted(info)) continue;
    // The special-mode interface is the one with 8-byte input reports.
    if (FBackend->capabilities(info).InputReportByteLength != protocol::kReportLength) continue;
    if (attach(info)) return true;
  }
  if (!FReportedMissing) {
    FLog(lcdproc::kReportNotice, "no panel found yet; it is taken as soon as it is plugged in");
    FReportedMissing = true;
  }
  return false;
}

bool PanelLink::attach(const hid::InterfaceInfo& info) {
  std::string error;
  std::unique_ptr<hid::Connection> connection = FBackend->open(info, error);
  if (!connection) {
    if (error != FLastOpenError) FLog(lcdproc::kReportError, "cannot open the panel: " + error);
    FLastOpenError = error;
    return false;
  }
  FLastOpenError.clear();
  FConnection = std::move(connection);
  FPath = info.path;
  FReportedMissing = false;
  FExpander = protocol::kExpanderAtCreation;
  FFrameShown = false;
  FLog(lcdproc::kReportNotice, "panel attached: " + info.path + " (" + info.productName + ")");
  // The receiver on; the 0x1501 kind also needs its LCD, the display and its I2C bus switched on.
  // After a failed write, the rest is not tried and the panel is dropped.
  ConnectionSink sink(*FConnection);
  if (const protocol::PanelKind* kind = protocol::panelKind(info.productId))
    protocol::runSequence(kind->attach, FExpander, FShadow.get(), sink);
  if (sink.failed()) drop("a write failed");
  return FConnection != nullptr;
}

void PanelLink::drop(const std::string& why) {
  if (!FConnection) return;
  FConnection.reset();
  FFrameShown = false;
  FLog(lcdproc::kReportNotice,
       "panel " + FPath + " lost (" + why + "); waiting for it to come back");
  FChanged->store(true);
}

void PanelLink::toGrid(const PixelFrame& frame, protocol::ColorGrid& grid) const {
  for (int y = 0; y < PixelFrame::kHeight; ++y) {
    std::uint32_t* row = grid.row(FSettings.rotate180 ? PixelFrame::kHeight - 1 - y : y);
    const std::uint8_t* bytes =
        &frame.bytes()[static_cast<std::size_t>((y >> 3) * PixelFrame::kWidth)];
    const int bit = y & 7;
    if (FSettings.rotate180) {
      for (int x = 0; x < PixelFrame::kWidth; ++x)
        row[PixelFrame::kWidth - 1 - x] = (bytes[x] >> bit & 1) ? kLit : kUnlit;
    } else {
      for (int x = 0; x < PixelFrame::kWidth; ++x) row[x] = (bytes[x] >> bit & 1) ? kLit : kUnlit;
    }
  }
}

void PanelLink::show(const PixelFrame& frame, unsigned leds, long long nowMs) {
  if (!ensurePanel(nowMs)) return;
  ConnectionSink sink(*FConnection);
  if (!FFrameShown) {
    // A panel just found: its LEDs and its whole glass.
    FExpander = withLeds(FExpander, leds);
    sink.send(protocol::expanderWriteReport(FExpander));
    toGrid(frame, *FShadow);
    protocol::transferAll(*FShadow, FExpander, sink);
    FShown = frame;
    FLedsShown = leds;
    FFrameShown = true;
  } else {
    if (!(frame == FShown)) {
      toGrid(frame, *FGrid);
      protocol::transferChanges(*FGrid, *FShadow, FExpander, sink);
      std::swap(FGrid, FShadow);
      FShown = frame;
    }
    if (leds != FLedsShown) {
      protocol::setExpander(withLeds(FExpander, leds), FExpander, sink);
      FLedsShown = leds;
    }
  }
  if (sink.failed()) drop("a write failed");
}

const char* PanelLink::nextKey(long long nowMs) {
  if (!ensurePanel(nowMs)) return nullptr;
  std::array<std::uint8_t, 64> report{};
  // Never waits: takes the reports that have come, up to a bound, until one is a key.
  for (int taken = 0; taken < 32; ++taken) {
    const int length = FConnection->read(report.data(), report.size(), 0);
    if (length < 0) {
      drop("it can no longer be read");
      return nullptr;
    }
    if (length == 0) return nullptr;
    const std::optional<protocol::Rc5Code> code = protocol::decodeRc5Report(
        report[0], report.data() + 1, static_cast<std::size_t>(length - 1));
    if (!code) continue;
    if (FSettings.remoteAddress >= 0 && code->address != FSettings.remoteAddress) continue;
    const bool pressed = FRepeater.press(code->command, code->toggle, nowMs);
    const char* key = FSettings.keys.keyFor(code->command);
    if (pressed && key != nullptr) return key;
  }
  return nullptr;
}

void PanelLink::close() {
  if (!FConnection) return;
  ConnectionSink sink(*FConnection);
  protocol::runSequence(protocol::kEndSequence, FExpander, FShadow.get(), sink);
  FConnection.reset();
  FFrameShown = false;
  FLog(lcdproc::kReportInfo, "panel " + FPath + " cleared and let go");
}

}  // namespace lcdd

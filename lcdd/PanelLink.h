#pragma once

#include "PixelFrame.h"
#include "Settings.h"

#include "HidBackend.h"
#include "protocol/ColorGrid.h"
#include "protocol/Reports.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace lcdd {

// The module's hold on one panel: finds it through a HID backend, brings it up, shows frames and
// LEDs on it by sending only what changed, reads its remote-control keys, lets it go when it is
// unplugged and looks for it again. Never blocks for long: reads do not wait, and a missing panel
// is looked for at most once a second, or at once when the backend tells of a change. Not
// thread-safe: LCDd calls it from its one thread.
class PanelLink {
 public:
  using BackendFactory = std::function<std::shared_ptr<hid::Backend>()>;
  // Level is one of LCDd's report levels.
  using Log = std::function<void(int level, const std::string& message)>;

  // Makes no backend yet (LCDd forks after its drivers' init): the first show() or nextKey() does.
  PanelLink(const Settings& settings, BackendFactory factory, Log log);
  // Clears the panel and switches its LEDs and modes off, as close() does.
  ~PanelLink();
  PanelLink(const PanelLink&) = delete;
  PanelLink& operator=(const PanelLink&) = delete;

  // Shows Frame and the LEDs (bit n lights LED n + 1, n = 0..4) on the panel; on a newly found
  // panel the whole frame and every LED at once. NowMs is a monotonic clock in milliseconds.
  void show(const PixelFrame& frame, unsigned leds, long long nowMs);
  // The next key pressed on the remote control, or null when there is none. The name stays valid
  // as long as the link.
  const char* nextKey(long long nowMs);
  // Clears the panel, switches its LEDs off and its LCD and I2C modes off, and lets it go.
  void close();

  bool attached() const { return FConnection != nullptr; }

 private:
  bool ensurePanel(long long nowMs);
  bool attach(const hid::InterfaceInfo& info);
  void drop(const std::string& why);
  void toGrid(const PixelFrame& frame, protocol::ColorGrid& grid) const;
  bool wanted(const hid::InterfaceInfo& info) const;

  const Settings& FSettings;
  BackendFactory FFactory;
  Log FLog;
  std::shared_ptr<hid::Backend> FBackend;
  int FListener = 0;
  std::shared_ptr<std::atomic<bool>> FChanged = std::make_shared<std::atomic<bool>>(true);
  long long FLookedAt = 0;
  bool FLookedOnce = false;
  bool FReportedMissing = false;
  std::string FLastOpenError;

  std::unique_ptr<hid::Connection> FConnection;
  std::string FPath;
  std::uint8_t FExpander = protocol::kExpanderAtCreation;
  bool FFrameShown = false;  // FShown and FShadow hold what the panel shows
  PixelFrame FShown;
  unsigned FLedsShown = 0;
  std::unique_ptr<protocol::ColorGrid> FShadow = std::make_unique<protocol::ColorGrid>();
  std::unique_ptr<protocol::ColorGrid> FGrid = std::make_unique<protocol::ColorGrid>();
  KeyRepeater FRepeater;
};

}  // namespace lcdd

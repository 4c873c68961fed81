#pragma once

#include "lcdd/PixelFrame.h"
#include "lcdd/Settings.h"

#include "backends/HidBackend.h"
#include "core/PanelSession.h"

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lcdd {

// The module's hold on one panel: a session of the panel core that LCDd's calls drive (LCDd
// calls its drivers from one thread and starts none, so the session runs no thread of its own).
// It finds the panel, shows frames and LEDs on it by sending only what changed, turns its remote
// codes into LCDd keys, lets it go when it is unplugged and takes it again. Never blocks for long:
// reads do not wait, and a missing panel is looked for when the backend tells of a change. Not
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

  // Shows Frame and the LEDs (bit n lights LED n + 1, n = 0..4) on the panel; a panel found later
  // gets the whole frame and every LED at once.
  void show(const PixelFrame& frame, unsigned leds);
  // Looks after the panel as show() does (takes a panel that came, sets the LEDs) without a new
  // frame: a panel found now gets the frame shown last.
  void follow(unsigned leds);
  // The next key pressed on the remote control, or null when there is none. The name stays valid
  // as long as the link.
  const char* nextKey();
  // Clears the panel, switches its LEDs off and its LCD and I2C modes off, and lets it go.
  void close();

  bool attached() const { return FSession && FSession->attached(); }

 private:
  core::PanelSession& session();
  void tell(const core::SessionNotice& notice);
  void logFrame(const PixelFrame& frame);

  const Settings& FSettings;
  BackendFactory FFactory;
  Log FLog;
  std::unique_ptr<core::PanelSession> FSession;
  bool FClosed = false;
  std::optional<PixelFrame> FShown;    // the frame the session was given last
  std::optional<unsigned> FLedsGiven;  // the LEDs the session was given last (it keeps them)
  KeyRepeater FRepeater;
  std::ofstream FFrameLog;  // open while Settings' frame log is written
  bool FFrameLogTried = false;
};

}  // namespace lcdd

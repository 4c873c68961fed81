#pragma once

#include "backends/HidBackend.h"
#include "lcdd/LcdKeyNames.h"
#include "lcdd/ScreenRenderer.h"

#include <functional>
#include <optional>
#include <string>

namespace lcdd {

// The module's settings, from its section of LCDd's configuration file.
struct Settings {
  // Which panel to take: an interface path as `velquon list` shows it (a USB path may leave out
  // its "@address" part, which changes at every plug-in), or a USB serial number. Empty: the
  // first panel found.
  std::string device;
  std::string serial;
  bool rotate180 = false;
  CellSize cell;
  LcdKeyNames keys;
  // RC5 address (system) the keys are taken from; -1 for any.
  int remoteAddress = -1;
  int keyRepeatDelayMs = 500;
  int keyRepeatIntervalMs = 200;
  // How often a missing panel is looked for.
  int lookForPanelMs = 1000;
  // LCDd's screen where the panel service shares the panel among programs (Priority, Name); none
  // when neither is set: the service takes LCDd as an info screen named after its process.
  std::optional<hid::ScreenSettings> screen;
  // A file that every picture sent to the panel is added to (its 1024 bytes as the glass holds
  // them: page by page, a byte a column, bit 0 the page's top row), for recording LCDd's work
  // (bench/corpus/record-lcdd.sh); empty: none.
  std::string frameLog;

  // Looks each key up through Lookup (nothing for a key that is not set) and checks every value.
  // On a bad value returns nothing and sets Error to a sentence naming the key and what it takes.
  static std::optional<Settings> read(
      const std::function<std::optional<std::string>(const char* key)>& lookup, std::string& error);
};

}  // namespace lcdd

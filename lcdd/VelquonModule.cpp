// The LCDd driver module: LCDd's calls, with C linkage and the prefix "velquon_", on a screen
// renderer and the link to the panel. Everything else in the module is hidden (see velquon.map).

#include "lcdd/LcdProcApi.h"
#include "lcdd/PanelLink.h"
#include "lcdd/ScreenRenderer.h"
#include "lcdd/Settings.h"

#include "backends/SystemBackend.h"

#include <exception>
#include <new>
#include <optional>
#include <string>

// What LCDd looks up in the module: visible, with C linkage.
#define LCDD_VISIBLE __attribute__((visibility("default")))
#define LCDD_ENTRY extern "C" LCDD_VISIBLE

// Defined within the block, not as "extern" declarations with an initializer.
extern "C" {
LCDD_VISIBLE char* api_version = const_cast<char*>("0.5");
// LCDd may fork into the background after init: nothing of the module runs before that.
LCDD_VISIBLE int stay_in_foreground = 0;
LCDD_VISIBLE int supports_multiple = 0;
LCDD_VISIBLE char* symbol_prefix = const_cast<char*>("velquon_");
}

namespace {

struct Module {
  Module(const lcdd::Settings& given, Driver* driver)
      : settings(given),
        renderer(settings.cell),
        link(
            settings, [] { return hid::makeSystemBackend(); },
            [name = std::string(driver->name)](int level, const std::string& message) {
              report(level, "%s: %s", name.c_str(), message.c_str());
            }) {
    info = "Velquon 128x64 graphic panel, " + std::to_string(renderer.columns()) + "x" +
           std::to_string(renderer.rows()) + " characters of " +
           std::to_string(settings.cell.width) + "x" + std::to_string(settings.cell.height) +
           " pixels";
  }

  lcdd::Settings settings;
  lcdd::ScreenRenderer renderer;
  unsigned leds = 0;
  // Whether the screen LCDd draws now goes to a panel: decided at each clear(), with which LCDd
  // begins every screen it draws. With no panel attached nothing is drawn (LCDd draws the whole
  // screen again some 8 times a second, so a panel that comes gets the next one whole), and the
  // module costs LCDd next to nothing while it waits for one.
  bool drawing = false;
  std::string info;
  lcdd::PanelLink link;  // last: closes the panel before the rest goes
};

Module* moduleOf(Driver* driver) {
  return static_cast<Module*>(driver->private_data);
}

// The renderer while the screen LCDd draws now goes to a panel, else null (see Module::drawing).
lcdd::ScreenRenderer* canvasOf(Driver* driver) {
  Module* module = moduleOf(driver);
  return module->drawing ? &module->renderer : nullptr;
}

// Runs a call of LCDd's; an exception (out of memory, say) is logged and goes no further.
template <typename Call>
void guarded(Driver* driver, const char* what, Call&& call) {
  try {
    call();
  } catch (const std::exception& error) {
    report(lcdproc::kReportError, "%s: %s failed: %s", driver->name, what, error.what());
  } catch (...) {
    report(lcdproc::kReportError, "%s: %s failed", driver->name, what);
  }
}

}  // namespace

LCDD_ENTRY int velquon_init(Driver* driver) {
  int result = -1;
  guarded(driver, "init", [&] {
    std::string error;
    const std::optional<lcdd::Settings> settings = lcdd::Settings::read(
        [driver](const char* key) -> std::optional<std::string> {
          const char* value = driver->config_get_string(driver->name, key, 0, nullptr);
          return value ? std::optional<std::string>(value) : std::nullopt;
        },
        error);
    if (!settings) {
      report(lcdproc::kReportError, "%s: bad setting in section [%s]: %s", driver->name,
             driver->name, error.c_str());
      return;
    }
    auto* module = new Module(*settings, driver);
    if (driver->store_private_ptr(driver, module) != 0) {
      delete module;
      report(lcdproc::kReportError, "%s: LCDd took no private data", driver->name);
      return;
    }
    report(lcdproc::kReportInfo, "%s: %s", driver->name, module->info.c_str());
    result = 0;
  });
  return result;
}

LCDD_ENTRY void velquon_close(Driver* driver) {
  Module* module = moduleOf(driver);
  if (module == nullptr) return;
  guarded(driver, "close", [&] { module->link.close(); });
  delete module;
  driver->store_private_ptr(driver, nullptr);
}

LCDD_ENTRY int velquon_width(Driver* driver) {
  return moduleOf(driver)->renderer.columns();
}
LCDD_ENTRY int velquon_height(Driver* driver) {
  return moduleOf(driver)->renderer.rows();
}
LCDD_ENTRY int velquon_cellwidth(Driver* driver) {
  return moduleOf(driver)->settings.cell.width;
}
LCDD_ENTRY int velquon_cellheight(Driver* driver) {
  return moduleOf(driver)->settings.cell.height;
}

LCDD_ENTRY void velquon_clear(Driver* driver) {
  Module* module = moduleOf(driver);
  module->drawing = module->link.attached();
  if (module->drawing) module->renderer.clear();
}

LCDD_ENTRY void velquon_flush(Driver* driver) {
  Module* module = moduleOf(driver);
  guarded(driver, "flush", [&] {
    if (module->drawing)
      module->link.show(module->renderer.frame(), module->leds);
    else
      module->link.follow(module->leds);
  });
}

LCDD_ENTRY const char* velquon_get_key(Driver* driver) {
  const char* key = nullptr;
  guarded(driver, "get_key", [&] { key = moduleOf(driver)->link.nextKey(); });
  return key;
}

LCDD_ENTRY void velquon_chr(Driver* driver, int x, int y, char c) {
  if (auto* canvas = canvasOf(driver)) canvas->character(x, y, static_cast<unsigned char>(c));
}

LCDD_ENTRY void velquon_string(Driver* driver, int x, int y, const char* text) {
  if (auto* canvas = canvasOf(driver)) canvas->text(x, y, text);
}

LCDD_ENTRY void velquon_vbar(Driver* driver, int x, int y, int len, int promille, int options) {
  if (auto* canvas = canvasOf(driver)) canvas->verticalBar(x, y, len, promille, options);
}

LCDD_ENTRY void velquon_hbar(Driver* driver, int x, int y, int len, int promille, int options) {
  if (auto* canvas = canvasOf(driver)) canvas->horizontalBar(x, y, len, promille, options);
}

LCDD_ENTRY void velquon_num(Driver* driver, int x, int num) {
  if (auto* canvas = canvasOf(driver)) canvas->bigNumber(x, num);
}

LCDD_ENTRY void velquon_heartbeat(Driver* driver, int state) {
  if (auto* canvas = canvasOf(driver)) canvas->heartbeat(state);
}

LCDD_ENTRY int velquon_icon(Driver* driver, int x, int y, int icon) {
  auto* canvas = canvasOf(driver);
  const bool known = canvas ? canvas->icon(x, y, icon) : lcdd::ScreenRenderer::hasIcon(icon);
  return known ? 0 : -1;
}

// Bits 0..4 light LEDs 1..5.
LCDD_ENTRY void velquon_output(Driver* driver, int state) {
  moduleOf(driver)->leds = static_cast<unsigned>(state) & 0x1F;
}

LCDD_ENTRY const char* velquon_get_info(Driver* driver) {
  return moduleOf(driver)->info.c_str();
}

#include "RemoteCommand.h"

#include "HexBytes.h"
#include "HexText.h"
#include "KeyEvents.h"
#include "KeyMap.h"
#include "KeyNames.h"
#include "Output.h"
#include "PanelHost.h"
#include "PanelSession.h"
#include "PostToThread.h"
#include "SignalWatcher.h"
#include "ToolError.h"
#include "UinputKeys.h"
#include "VirtualRig.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <thread>
#include <utility>

namespace tool {

namespace {

constexpr char kDeviceName[] = "Velquon remote";
constexpr char kDefaultKeyMap[] = "velquon.toml";
constexpr unsigned kLed4 = 1u << 3;  // bit n: LED n + 1

// The shipped key map: beside the installed program (BINDIR/../DATADIR/velquon/rc_keymaps), in
// the source tree (a program run from its build tree), in the configured installation directory.
std::string defaultKeyMapPath() {
  const QStringList directories = {
      QCoreApplication::applicationDirPath() + "/../" VELQUON_INSTALL_DATADIR "/velquon/rc_keymaps",
      VELQUON_SOURCE_KEYMAP_DIR, VELQUON_INSTALLED_KEYMAP_DIR};
  for (const QString& directory : directories) {
    const QFileInfo file(QDir(directory), kDefaultKeyMap);
    if (file.isFile()) return QDir::cleanPath(file.absoluteFilePath()).toStdString();
  }
  throw ToolError(std::string("the default key map ") + kDefaultKeyMap + " is not installed in " +
                  VELQUON_INSTALLED_KEYMAP_DIR + "; name one with --keymap FILE");
}

std::string hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// The key maps of the command line, later ones over earlier ones, or the default one.
remote::KeyMap loadKeyMaps(const Invocation& command) {
  std::vector<std::string> files = command.keymaps;
  if (files.empty()) files.push_back(defaultKeyMapPath());
  remote::KeyMap map;
  std::vector<std::string> notes;
  for (const std::string& file : files) {
    try {
      remote::readKeyMapFile(file, map, notes);
    } catch (const remote::KeyMapError& error) {
      throw ToolError(std::string("key map ") + error.what());
    }
    if (command.verbose) printError("key map " + file);
  }
  if (command.verbose)
    for (const std::string& note : notes) printError(note);
  return map;
}

// Turns the panel core's remote events into reports of the input device, on the thread that
// runs the event loop.
class RemoteKeys {
 public:
  RemoteKeys(const remote::KeyMap& map, remote::UinputKeys& device, bool verbose)
      : FMap(map), FDevice(device), FVerbose(verbose) {}

  void apply(const protocol::PressEvent& pressed) {
    using Kind = remote::KeyEvent::Kind;
    const remote::KeyEvent event = remote::keyEventFor(pressed, FMap);
    if (event.kind == Kind::Press && FVerbose) {
      printLine("code " + hex4(event.scancode) + " address=" + std::to_string(event.scancode >> 8) +
                " command=" + std::to_string(event.scancode & 0xFF) + " " +
                (event.key ? remote::keyNameForCode(*event.key) : "unmapped"));
    }
    FDown = event.kind == Kind::Release ? std::nullopt : event.key;
    try {
      if (event.kind == Kind::Release)
        FDevice.report(std::nullopt, event.key, 0);
      else
        FDevice.report(event.scancode, event.kind == Kind::Press ? event.key : std::nullopt, 1);
    } catch (const std::exception& error) {
      if (FFailureHandler) std::exchange(FFailureHandler, nullptr)(error.what());
    }
  }

  // A key still down goes up (the command ends).
  void releaseAll() {
    if (!FDown) return;
    try {
      FDevice.report(std::nullopt, std::exchange(FDown, std::nullopt), 0);
    } catch (const std::exception&) {
      // Ending anyway: the device goes away with its keys.
    }
  }

  // Called once, with the reason, when a write to the input device fails.
  void setFailureHandler(std::function<void(const std::string&)> handler) {
    FFailureHandler = std::move(handler);
  }

 private:
  const remote::KeyMap& FMap;
  remote::UinputKeys& FDevice;
  const bool FVerbose;
  std::optional<remote::KeyCode> FDown;
  std::function<void(const std::string&)> FFailureHandler;
};

// "07C0:1501 (PATH)", as the tool names a panel.
std::string describePanel(const hid::InterfaceInfo& info) {
  return formatUsbIds(info.vendorId, info.productId) + " (" + info.path + ")";
}

// What the panel core tells of its hold on the panel, as the command prints it.
void tell(const core::SessionNotice& notice) {
  using Kind = core::SessionNotice::Kind;
  switch (notice.kind) {
    case Kind::Attached:
      printError("panel " + describePanel(notice.info) + " attached");
      break;
    case Kind::Lost:
      printError(notice.detail == "it was unplugged" || notice.detail == "it can no longer be read"
                     ? std::string("the panel was unplugged; waiting for it to come back")
                     : "the panel " + describePanel(notice.info) + " was lost (" + notice.detail +
                           "); waiting for it to come back");
      break;
    case Kind::CannotOpen:
      printError("a panel cannot be used: " + notice.detail);
      break;
    case Kind::Missing:
    case Kind::LetGo:
      break;
  }
}

}  // namespace

int runRemoteCommand(const Invocation& command, SignalWatcher& interrupts) {
  const remote::KeyMap map = loadKeyMaps(command);
  std::set<std::uint16_t> keys;
  for (const auto& [scancode, key] : map) keys.insert(key);

  std::unique_ptr<remote::UinputKeys> device;
  try {
    device = std::make_unique<remote::UinputKeys>(kDeviceName, keys);
  } catch (const std::exception& error) {
    printError(error.what());
    return 1;
  }
  RemoteKeys remoteKeys(map, *device, command.verbose);
  printError(std::string("input device \"") + kDeviceName + "\" (" + device->sysName() + "), " +
             std::to_string(map.size()) + " codes mapped");

  // The panels: the system's, or those of the virtual mode.
  std::optional<VirtualRig> rig;
  std::shared_ptr<hid::Backend> backend = hid::defaultBackend();
  if (command.virtualMode != VirtualMode::None) {
    rig.emplace();
    backend = rig->backend();
    if (command.virtualMode == VirtualMode::OnePanel)
      rig->plug(emulator::VirtualPanel::kVendorId, emulator::VirtualPanel::kProductId,
                emulator::VirtualPanel::kReportLength);
  }

  // The session tells from its own thread; what it tells is printed, and its keys reach the
  // input device, on this one.
  QObject context;
  core::PanelSession::Options options;
  options.notices = [&context](const core::SessionNotice& notice) {
    hid::PostToThread(&context, [notice] { tell(notice); });
  };
  if (command.trace)
    options.trace = [](bool output, const std::uint8_t* report, std::size_t length, bool written) {
      printLine((output ? (written ? "> " : ">! ") : "< ") + hid::formatHexBytes(report, length));
    };
  core::PanelSession session(backend, std::move(options));
  std::string problem;
  if (!session.open(problem))
    printError("no panel yet; waiting for one (velquon list shows the HID interfaces)");
  std::thread reader([&] {
    while (const std::optional<core::RemoteEvent> event = session.nextEvent(std::nullopt)) {
      // LED 4 shows the toggle bit of every code received, as the panel's programs always did.
      if (event->kind != protocol::PressKind::Release)
        session.setLeds(event->code.toggle ? kLed4 : 0u);
      hid::PostToThread(&context, [&remoteKeys, pressed = protocol::PressEvent{event->kind,
                                                                              event->code}] {
        remoteKeys.apply(pressed);
      });
    }
  });

  printError("turning remote-control codes into keys; interrupt (Ctrl-C) to end");
  int status = 0;
  if (!interrupts.caught()) {
    QEventLoop loop;
    QObject::connect(&interrupts, &SignalWatcher::signalled, &loop, &QEventLoop::quit);
    remoteKeys.setFailureHandler([&](const std::string& reason) {
      printError(reason);
      status = 1;
      loop.quit();
    });
    loop.exec();
    remoteKeys.setFailureHandler(nullptr);
  }
  // The panel is left blank and dark; the key still down goes up.
  session.close();
  reader.join();
  remoteKeys.releaseAll();
  return status;
}

}  // namespace tool

#include "RemoteCommand.h"

#include "InterfaceList.h"
#include "JvHidDevice.h"
#include "KeyHold.h"
#include "KeyMap.h"
#include "KeyNames.h"
#include "Output.h"
#include "PanelHost.h"
#include "SignalWatcher.h"
#include "ToolError.h"
#include "UinputKeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <utility>

namespace tool {

namespace {

constexpr char kDeviceName[] = "Velquon remote";
constexpr char kDefaultKeyMap[] = "velquon.toml";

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

// Feeds the component's remote-control codes through the key hold to the input device.
class RemoteKeys {
 public:
  RemoteKeys(const remote::KeyMap& map, remote::UinputKeys& device, bool verbose)
      : FHold(map), FDevice(device), FVerbose(verbose) {
    FReleaseTimer.setSingleShot(true);
    FReleaseTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&FReleaseTimer, &QTimer::timeout,
                     [this] { apply(FHold.expire(remote::KeyHold::Clock::now())); });
  }

  void OnIrCommand(quint8 RemoteType, quint8 RemoteKey, bool Toggle) {
    const remote::Scancode scancode = remote::rc5Scancode(RemoteType, RemoteKey);
    apply(FHold.received(scancode, Toggle, remote::KeyHold::Clock::now()));
  }

  void releaseAll() { apply(FHold.releaseAll()); }

  // Called once, with the reason, when a write to the input device fails.
  void setFailureHandler(std::function<void(const std::string&)> handler) {
    FFailureHandler = std::move(handler);
  }

 private:
  void apply(const std::vector<remote::KeyEvent>& events) {
    using Kind = remote::KeyEvent::Kind;
    for (const remote::KeyEvent& event : events) {
      if (event.kind == Kind::Press && FVerbose) {
        printLine("code " + hex4(event.scancode) +
                  " address=" + std::to_string(event.scancode >> 8) +
                  " command=" + std::to_string(event.scancode & 0xFF) + " " +
                  (event.key ? remote::keyNameForCode(*event.key) : "unmapped"));
      }
      try {
        if (event.kind == Kind::Release)
          FDevice.report(std::nullopt, event.key, 0);
        else
          FDevice.report(event.scancode, event.kind == Kind::Press ? event.key : std::nullopt, 1);
      } catch (const std::exception& error) {
        if (FFailureHandler) std::exchange(FFailureHandler, nullptr)(error.what());
      }
    }
    const auto deadline = FHold.releaseDeadline();
    if (!deadline) {
      FReleaseTimer.stop();
      return;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - remote::KeyHold::Clock::now());
    FReleaseTimer.start(static_cast<int>(std::max<std::int64_t>(0, left.count())));
  }

  remote::KeyHold FHold;
  remote::UinputKeys& FDevice;
  const bool FVerbose;
  QTimer FReleaseTimer;
  std::function<void(const std::string&)> FFailureHandler;
};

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

  const auto onAttach = [&](const TJvHidDevice& panel, bool written) {
    const std::string description = describeDevice(panel);
    if (written) {
      printError("panel " + description + " attached");
      return;
    }
    const std::string problem = attachProblem(panel);
    printError("panel " + description + " attached but cannot be used" +
               (problem.empty() ? "" : ": " + problem));
  };

  PanelHost host(command.virtualMode, command.trace, onAttach);
  host.component().SetOnIrCommand(TIREvent(&remoteKeys, &RemoteKeys::OnIrCommand));
  if (!host.panelPresent())
    printError("no panel yet; waiting for one (velquon list shows the HID interfaces)");

  // A key held when the panel goes away goes up at once; the component lets go of the panel and
  // attaches it again when it comes back, and the input device stays meanwhile.
  host.watchUnplugging([&remoteKeys] {
    remoteKeys.releaseAll();
    printError("the panel was unplugged; waiting for it to come back");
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
  remoteKeys.releaseAll();
  host.component().SetOnIrCommand(TIREvent());
  return status;
}

}  // namespace tool

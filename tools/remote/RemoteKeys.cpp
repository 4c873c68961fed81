/*
 * Connects key maps, press events and the uinput device. loadKeyMaps() builds the map,
 * openRemoteDevice() registers its keys, and RemoteKeys::apply() sends each event to the device
 * while runUntilInterrupted() runs the event loop. RemoteKeys keeps references to the map and the
 * device, so both must outlive it. A failed write does not leave apply() as an exception: it goes
 * to the failure handler, which ends the loop with status 1.
 */
#include "RemoteKeys.h"

#include "KeyEvents.h"
#include "KeyNames.h"
#include "Output.h"
#include "SignalWatcher.h"
#include "ToolError.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>

#include <cstdio>
#include <set>
#include <utility>

namespace tool {

namespace {

constexpr char kDefaultKeyMap[] = "velquon.toml";
constexpr char kRemoteDeviceName[] = "Velquon remote";

// The shipped key map: beside the installed program (BINDIR/../DATADIR/velquon/rc_keymaps), in
// the source tree (a program run from its build tree), in the configured installation directory.
std::string defaultKeyMapPath() {
  // The order is the priority: the first directory that has the file wins.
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

}  // namespace

remote::KeyMap loadKeyMaps(const Invocation& command, remote::RouteMap* routes) {
  std::vector<std::string> files = command.keymaps;
  if (files.empty()) files.push_back(defaultKeyMapPath());
  remote::KeyMap map;
  std::vector<std::string> notes;
  for (const std::string& file : files) {
    try {
      remote::readKeyMapFile(file, map, notes, routes);
    } catch (const remote::KeyMapError& error) {
      throw ToolError(std::string("key map ") + error.what());
    }
    if (command.verbose) printError("key map " + file);
  }
  if (command.verbose)
    for (const std::string& note : notes) printError(note);
  return map;
}

void RemoteKeys::apply(const protocol::PressEvent& pressed) {
  using Kind = remote::KeyEvent::Kind;
  const remote::KeyEvent event = remote::keyEventFor(pressed, FMap);
  if (event.kind == Kind::Press && FVerbose) {
    // For scancode 0x0510 the line reads "code 0x0510 address=5 command=16", followed by the key's
    // name.
    printLine("code " + hex4(event.scancode) + " address=" + std::to_string(event.scancode >> 8) +
              " command=" + std::to_string(event.scancode & 0xFF) + " " +
              (event.key ? remote::keyNameForCode(*event.key) : "unmapped"));
  }
  // Recorded before the write, so that releaseAll() still tries to lift the key if the write
  // fails. An unmapped code leaves it empty.
  FDown = event.kind == Kind::Release ? std::nullopt : event.key;
  try {
    // A release carries the key without a scancode, so that of an unmapped code writes nothing. A
    // repeat carries the scancode without the key, which is still down and which the input device
    // repeats by itself.
    if (event.kind == Kind::Release)
      FDevice.report(std::nullopt, event.key, 0);
    else
      FDevice.report(event.scancode, event.kind == Kind::Press ? event.key : std::nullopt, 1);
  } catch (const std::exception& error) {
    // The handler is taken out before it is called, so later failures find none and stay silent.
    if (FFailureHandler) std::exchange(FFailureHandler, nullptr)(error.what());
  }
}

void RemoteKeys::releaseAll() {
  if (!FDown) return;
  try {
    // FDown is emptied before report() runs, so a second call does nothing even if this write
    // throws.
    FDevice.report(std::nullopt, std::exchange(FDown, std::nullopt), 0);
  } catch (const std::exception&) {
    // Ending anyway: the device goes away with its keys.
  }
}

std::unique_ptr<remote::UinputKeys> openRemoteDevice(const remote::KeyMap& map) {
  std::set<std::uint16_t> keys;
  // Several codes may press the same key; the set registers it once.
  for (const auto& [scancode, key] : map) keys.insert(key);
  try {
    return std::make_unique<remote::UinputKeys>(kRemoteDeviceName, keys);
  } catch (const std::exception& error) {
    printError(error.what());
    return nullptr;
  }
}

std::string describeRemoteDevice(const remote::UinputKeys& device, const remote::KeyMap& map) {
  return std::string("input device \"") + kRemoteDeviceName + "\" (" + device.sysName() + "), " +
         std::to_string(map.size()) + " codes mapped";
}

int runUntilInterrupted(SignalWatcher& interrupts, RemoteKeys& keys) {
  // A signal caught before the connection below is made would not quit the loop, which would then
  // wait for another one.
  if (interrupts.caught()) return 0;
  int status = 0;
  QEventLoop loop;
  QObject::connect(&interrupts, &SignalWatcher::signalled, &loop, &QEventLoop::quit);
  keys.setFailureHandler([&](const std::string& reason) {
    printError(reason);
    status = 1;
    loop.quit();
  });
  loop.exec();
  // The handler refers to this function's loop and status, so it must be gone before they are.
  keys.setFailureHandler(nullptr);
  return status;
}

}  // namespace tool

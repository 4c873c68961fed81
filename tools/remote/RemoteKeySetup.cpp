/*
 * Supplies the steps of a command that turns remote codes into key events: load the key map, make
 * the input device from it, then run the event loop while a relay built on both presses the keys.
 * A failed key write is caught in apply() and reaches runUntilInterrupted() through the failure
 * handler, which ends the loop with status 1.
 */
#include "tools/remote/RemoteKeySetup.h"

#include "input/KeyNames.h"
#include "input/RcKeymapFiles.h"
#include "qtprogram/SignalWatcher.h"
#include "tools/Output.h"
#include "tools/ToolError.h"

#include <QEventLoop>

#include <cstdio>
#include <utility>

namespace tool {

namespace {

std::string hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

}  // namespace

remote::RcKeymap loadKeyMaps(const Invocation& command, remote::RouteMap* routes) {
  std::vector<std::string> read;
  std::vector<std::string> notes;
  remote::RcKeymap map;
  try {
    map = remote::loadRcKeymapFiles(command.keymaps, routes, read, notes);
  } catch (const remote::RcKeymapError& error) {
    // A key map of the command line that cannot be used, or no default one.
    throw ToolError(command.keymaps.empty() ? std::string(error.what())
                                            : std::string("key map ") + error.what());
  }
  if (command.verbose) {
    for (const std::string& file : read) printError("key map " + file);
    for (const std::string& note : notes) printError(note);
  }
  return map;
}

void RemoteKeyRelay::apply(const protocol::PressEvent& pressed) {
  try {
    const remote::KeyEvent event = FPresser.apply(pressed);
    // Repeats and releases are not printed, so a held key gives one line.
    if (event.kind == remote::KeyEvent::Kind::Press && FVerbose) {
      // The high byte is the address, the low byte the command: 0x1E3B prints address=30
      // command=59.
      printLine("code " + hex4(event.scancode) + " address=" + std::to_string(event.scancode >> 8) +
                " command=" + std::to_string(event.scancode & 0xFF) + " " +
                (event.key ? remote::keyNameForCode(*event.key) : "unmapped"));
    }
  } catch (const std::exception& error) {
    // The handler is emptied before it is called, so later failures are dropped silently until a
    // new one is set.
    if (FFailureHandler) std::exchange(FFailureHandler, nullptr)(error.what());
  }
}

void RemoteKeyRelay::releaseAll() {
  FPresser.releaseAll();
}

std::unique_ptr<remote::UinputKeys> openRemoteDevice(const remote::RcKeymap& map) {
  std::string error;
  std::unique_ptr<remote::UinputKeys> device = remote::openRemoteDevice(map, error);
  if (!device) printError(error);
  return device;
}
int runUntilInterrupted(SignalWatcher& interrupts, RemoteKeyRelay& keys) {
  // A signal caught before the connection below would not quit the loop.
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
  // The handler refers to status and loop, which end with this function, while keys lives on.
  keys.setFailureHandler(nullptr);
  return status;
}

}  // namespace tool

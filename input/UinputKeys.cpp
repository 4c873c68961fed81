/*
 * Creates a virtual input device through the kernel's uinput interface and writes key reports to
 * it. The constructor opens the control file, declares the event types and keys, creates the
 * device and sets its repeat times, in that order. The descriptor it keeps serves the later
 * reports and, in the destructor, the removal of the device. Failures in setup and writing become
 * a std::runtime_error.
 */
#include "input/UinputKeys.h"

#include "protocol/PanelIds.h"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace remote {

namespace {

constexpr char kUinputPath[] = "/dev/uinput";
// The key repeat of rc-core's remotes: later than the hold of a short press (a code or two, then
// the release gap), so that a tap never repeats.
constexpr int kRepeatDelayMs = 500;
// With the delay above, a key held from 0 ms repeats at about 500, 625 and 750 ms.
constexpr int kRepeatPeriodMs = 125;

std::runtime_error systemError(const std::string& what, int error) {
  return std::runtime_error(what + ": " + std::strerror(error));
}

void control(int fd, unsigned long request, unsigned long argument, const char* what) {
  if (ioctl(fd, request, argument) < 0) throw systemError(what, errno);
}

void writeEvents(int fd, const std::vector<input_event>& events) {
  const auto size = static_cast<ssize_t>(events.size() * sizeof(input_event));
  ssize_t written = 0;
  // A write interrupted by a signal before it took anything returns -1 with EINTR, so the same
  // events can be sent again whole.
  do {
    written = write(fd, events.data(), static_cast<std::size_t>(size));
  } while (written < 0 && errno == EINTR);
  if (written < 0) throw systemError("cannot write to the input device", errno);
  if (written != size) throw std::runtime_error("the input device took a part of a report only");
}

input_event event(std::uint16_t type, std::uint16_t code, std::int32_t value) {
  input_event e{};
  e.type = type;
  e.code = code;
  e.value = value;
  return e;
}

}  // namespace

UinputKeys::UinputKeys(const std::string& name, const std::set<std::uint16_t>& keys) {
  FFd = open(kUinputPath, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (FFd < 0) {
    // Saved at once, as building the strings below may change errno.
    const int error = errno;
    std::string hint;
    if (error == ENOENT || error == ENODEV)
      hint = " (load the kernel module: modprobe uinput)";
    else if (error == EACCES || error == EPERM)
      hint = " (run as root, or as the velquon-share service, whose group may open it)";
    throw std::runtime_error(std::string("cannot open ") + kUinputPath + ": " +
                             std::strerror(error) + hint);
  }
  // The destructor does not run for an object whose constructor throws, so the descriptor must be
  // closed here.
  try {
    control(FFd, UI_SET_EVBIT, EV_KEY, "cannot set up the input device's keys");
    // The input core drops events for keys not declared here, so the set must hold each key that
    // report() is to send.
    for (std::uint16_t key : keys) control(FFd, UI_SET_KEYBIT, key, "cannot add a key");
    control(FFd, UI_SET_EVBIT, EV_MSC, "cannot set up the input device's scancodes");
    control(FFd, UI_SET_MSCBIT, MSC_SCAN, "cannot set up the input device's scancodes");
    control(FFd, UI_SET_EVBIT, EV_REP, "cannot set up the input device's key repeat");

    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.vendor = protocol::kPanelVendor;
    setup.id.product = protocol::kPanelProductAnyVendor;
    setup.id.version = 1;
    // setup starts zeroed and its last byte is left alone, so a name that is too long is cut but
    // still terminated.
    std::strncpy(setup.name, name.c_str(), UINPUT_MAX_NAME_SIZE - 1);
    if (ioctl(FFd, UI_DEV_SETUP, &setup) < 0)
      throw systemError("cannot set up the input device", errno);
    control(FFd, UI_DEV_CREATE, 0, "cannot create the input device");
    // The input core set its own repeat (250 ms, 33 ms) at creation; events change it.
    writeEvents(FFd, {event(EV_REP, REP_DELAY, kRepeatDelayMs),
                      event(EV_REP, REP_PERIOD, kRepeatPeriodMs), event(EV_SYN, SYN_REPORT, 0)});
  } catch (...) {
    close(FFd);
    throw;
  }
}

UinputKeys::~UinputKeys() {
  ioctl(FFd, UI_DEV_DESTROY);
  close(FFd);
}

void UinputKeys::report(std::optional<std::uint32_t> scancode, std::optional<std::uint16_t> key,
                        int value) {
  std::vector<input_event> events;
  if (scancode) events.push_back(event(EV_MSC, MSC_SCAN, static_cast<std::int32_t>(*scancode)));
  if (key) events.push_back(event(EV_KEY, *key, value));
  // The release of an unmapped code has neither scancode nor key, and sends no empty report.
  if (events.empty()) return;
  events.push_back(event(EV_SYN, SYN_REPORT, 0));
  writeEvents(FFd, events);
}

std::string UinputKeys::sysName() const {
  // The last byte is kept out of the ioctl's size, so the name stays terminated.
  char name[64] = {};
  if (ioctl(FFd, UI_GET_SYSNAME(sizeof name - 1), name) < 0) return {};
  return name;
}

}  // namespace remote

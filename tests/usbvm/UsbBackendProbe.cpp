// The USB backend against a real kernel USB stack: run inside the usb-vm machine, where `panel`
// emulates panels as USB HID gadgets. scenario-usb-backend.sh sets up two panels, plugs them in and
// logs their output reports; the UsbBackend* tests run as root, the UsbWithoutAccess* tests as a
// user without access to the panels. USB_PROBE_PANEL names the 07c0:1501 panel (default
// "velquon"), USB_PROBE_LOGS the directory of the panels' logs NAME.log (default /tmp).
#include "backends/HexBytes.h"
#include "backends/usb/UsbHidBackend.h"
#include "tests/support/Waiting.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using Bytes = std::vector<quint8>;

std::string readLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string hex(const Bytes& bytes) {
  return hid::formatHexBytes(bytes.data(), bytes.size());
}

// How long a wait for the kernel or the panel gives up after: a safety net, far above what it
// takes in the emulated machine on a busy host.
constexpr int kSafetyNetMs = testsupport::kSafetyNetMs;

// Polls every 20 ms until `done` holds or the safety net is reached; true when it held.
bool eventually(const std::function<bool()>& done) {
  return testsupport::WaitFor(done, kSafetyNetMs, 20);
}

std::string fromEnvironment(const char* name, const char* otherwise) {
  const char* value = std::getenv(name);
  return value && *value ? value : otherwise;
}

// The sysfs directory of the interface that a backend path ("1-1:1.1@4") names.
fs::path sysfsDir(const std::string& interfacePath) {
  return fs::path("/sys/bus/usb/devices") / interfacePath.substr(0, interfacePath.rfind('@'));
}

// The name of the kernel driver bound to a USB interface, empty for none.
std::string driverOf(const std::string& interfacePath) {
  std::error_code ec;
  const fs::path link = fs::read_symlink(sysfsDir(interfacePath) / "driver", ec);
  return ec ? std::string() : link.filename().string();
}

// The name of the kernel's HID device on a USB interface ("0003:1234:1501.0002"), empty for none.
// The number at the end counts up with every HID device that the kernel makes.
std::string hidDeviceOf(const std::string& interfacePath) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(sysfsDir(interfacePath), ec))
    if (entry.path().filename().string().starts_with("0003:")) return entry.path().filename();
  return {};
}

// A log of one interface of an emulated panel: one line of 8 hex bytes per output report, a
// shorter report padded with zero bytes.
class ReportLog {
 public:
  explicit ReportLog(fs::path path) : FPath(std::move(path)) {}
  // The lines recorded since the last call.
  std::vector<std::string> newLines() {
    std::ifstream in(FPath);
    std::vector<std::string> out;
    std::size_t index = 0;
    for (std::string line; std::getline(in, line); ++index)
      if (index >= FSeen) out.push_back(line);
    FSeen += out.size();
    return out;
  }

 private:
  fs::path FPath;
  std::size_t FSeen = 0;
};

// One of the emulated panels that the scenario has set up, plugged in and logs (NAME.log for the
// special-mode interface, NAME.port.log for interface 0).
class Panel {
 public:
  explicit Panel(std::string name)
      : FName(std::move(name)),
        FLog(fs::path(fromEnvironment("USB_PROBE_LOGS", "/tmp")) / (FName + ".log")),
        FPortLog(fs::path(fromEnvironment("USB_PROBE_LOGS", "/tmp")) / (FName + ".port.log")) {}
  void plug() { run("panel plug " + FName); }
  void unplug() { run("panel unplug " + FName); }
  void send(const std::string& hexBytes) { run("panel send " + FName + " " + hexBytes); }
  const std::string& name() const { return FName; }

  // Lines that the special-mode interface's log has recorded since the last call.
  std::vector<std::string> newLogLines() { return FLog.newLines(); }
  void skipLog() { newLogLines(); }
  // The same for interface 0, whose gadget side the scenario's logger reads.
  ReportLog& portLog() { return FPortLog; }

  // The gadget side of interface 0 (no report IDs): input written here reaches the host.
  std::string portNode() const { return gadgetNode("port"); }
  // The gadget side of interface 1, the special-mode interface.
  std::string specialNode() const { return gadgetNode("special"); }

 private:
  static void run(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  std::string gadgetNode(const std::string& function) const {
    const std::string dev =
        readLine("/sys/kernel/config/usb_gadget/" + FName + "/functions/hid." + function + "/dev");
    return "/dev/hidg" + dev.substr(dev.find(':') + 1);
  }
  std::string FName;
  ReportLog FLog;
  ReportLog FPortLog;
};

// The panels of scenario-usb-backend.sh: 07c0:1501, which no kernel driver takes, and 1234:1501,
// which usbhid takes.
Panel& velquonPanel() {
  static Panel panel(fromEnvironment("USB_PROBE_PANEL", "velquon"));
  return panel;
}
Panel& kernelPanel() {
  static Panel panel("kernel");
  return panel;
}

// The interfaces of the panel with the given name, by interface number.
std::vector<hid::InterfaceInfo> interfacesOf(hid::Backend& backend, const std::string& name) {
  std::vector<hid::InterfaceInfo> found;
  for (const hid::InterfaceInfo& info : backend.enumerate())
    if (info.productName == "USB panel (" + name + ")") found.push_back(info);
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.interfaceNumber < b.interfaceNumber; });
  return found;
}

// Collects the panel's new log lines until there are `count` of them or the safety net is reached.
// (The gadget queues the one buffer of its control endpoint for the logger: a report that follows
// before the logger has read the previous one overwrites it. So write one and wait for its line.)
std::vector<std::string> logLines(Panel& panel, std::size_t count) {
  std::vector<std::string> collected;
  eventually([&] {
    for (std::string& line : panel.newLogLines()) collected.push_back(std::move(line));
    return collected.size() >= count;
  });
  return collected;
}

// Lists the panel's interfaces, expects its two and opens the one with the given number.
void openInterface(hid::UsbHidBackend& backend, Panel& panel, std::size_t number,
                   std::unique_ptr<hid::Connection>& connection, std::string& error) {
  const std::vector<hid::InterfaceInfo> interfaces = interfacesOf(backend, panel.name());
  ASSERT_EQ(interfaces.size(), 2u);
  connection = backend.open(interfaces[number], error);
  ASSERT_TRUE(connection) << error;
}

// Reads one input report, waiting up to the safety net in slices of 100 ms as the reader does.
Bytes readReport(hid::Connection& connection, std::size_t capacity) {
  Bytes buffer(capacity);
  const auto end = Clock::now() + milliseconds(kSafetyNetMs);
  while (Clock::now() < end) {
    const int count = connection.read(buffer.data(), buffer.size(), 100);
    if (count < 0) return {};
    if (count > 0) return Bytes(buffer.begin(), buffer.begin() + count);
  }
  return {};
}

class ChangeCounter {
 public:
  explicit ChangeCounter(hid::Backend& backend) : FBackend(backend) {
    FId = backend.addChangeListener([this] {
      std::lock_guard lock(FMutex);
      ++FCount;
      FChanged.notify_all();
    });
  }
  ~ChangeCounter() { FBackend.removeChangeListener(FId); }
  int count() {
    std::lock_guard lock(FMutex);
    return FCount;
  }
  // True when the count exceeds `seen` within the safety net.
  bool waitBeyond(int seen) {
    std::unique_lock lock(FMutex);
    return FChanged.wait_for(lock, milliseconds(kSafetyNetMs), [&] { return FCount > seen; });
  }

 private:
  hid::Backend& FBackend;
  int FId;
  std::mutex FMutex;
  std::condition_variable FChanged;
  int FCount = 0;
};

TEST(UsbBackend, ListsBothInterfacesOfThePanelWithTheirCapabilities) {
  hid::UsbHidBackend backend;
  const std::vector<hid::InterfaceInfo> interfaces = interfacesOf(backend, velquonPanel().name());
  ASSERT_EQ(interfaces.size(), 2u);
  for (const hid::InterfaceInfo& info : interfaces) {
    EXPECT_EQ(info.vendorId, 0x07C0);
    EXPECT_EQ(info.productId, 0x1501);
    EXPECT_EQ(info.versionNumber, 0x0100);
    EXPECT_EQ(info.origin, "usb");
    EXPECT_EQ(backend.accessProblem(info), "") << info.path;
  }
  EXPECT_NE(interfaces[0].path, interfaces[1].path);
  EXPECT_EQ(interfaces[0].interfaceNumber, 0);
  EXPECT_EQ(interfaces[1].interfaceNumber, 1);

  // Asked of the device: no kernel driver holds these interfaces.
  const HIDP_CAPS port = backend.capabilities(interfaces[0]);
  EXPECT_EQ(port.InputReportByteLength, 5);
  EXPECT_EQ(port.OutputReportByteLength, 5);
  EXPECT_EQ(port.UsagePage, 0xFF00);
  EXPECT_EQ(port.Usage, 0x01);
  const HIDP_CAPS special = backend.capabilities(interfaces[1]);
  EXPECT_EQ(special.InputReportByteLength, 8);
  EXPECT_EQ(special.OutputReportByteLength, 8);
  // The descriptor requests left the interfaces free.
  EXPECT_EQ(driverOf(interfaces[0].path), "");
  EXPECT_EQ(driverOf(interfaces[1].path), "");
}

TEST(UsbBackend, WritesAndReadsReportsOfTheSpecialModeInterface) {
  Panel& panel = velquonPanel();
  hid::UsbHidBackend backend;
  std::unique_ptr<hid::Connection> connection;
  std::string error;
  ASSERT_NO_FATAL_FAILURE(openInterface(backend, panel, 1, connection, error));
  EXPECT_EQ(error, "");

  panel.skipLog();
  for (const Bytes& report : {Bytes{0x05, 0x03, 0xC0, 0x40, 0xB8, 0x00, 0x00, 0x00},
                              Bytes{0x05, 0x82, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x00}}) {
    EXPECT_TRUE(connection->write(report.data(), report.size()));
    EXPECT_EQ(logLines(panel, 1), std::vector<std::string>{hex(report)});
  }

  panel.send("0C 0C 45");
  EXPECT_EQ(hex(readReport(*connection, 8)), "0C 0C 45 00 00 00 00 00");
  // A read with nothing to read times out with 0.
  Bytes buffer(8);
  EXPECT_EQ(connection->read(buffer.data(), buffer.size(), 100), 0);
}

// hidapi keeps about 30 unread input reports and then drops the oldest. The connection takes them
// from hidapi as they come: reports that arrive while nobody reads (the reader waits for a busy
// handler) all wait, in order.
TEST(UsbBackend, KeepsInputReportsThatArriveWhileNobodyReads) {
  Panel& panel = velquonPanel();
  hid::UsbHidBackend backend;
  std::unique_ptr<hid::Connection> connection;
  std::string error;
  ASSERT_NO_FATAL_FAILURE(openInterface(backend, panel, 1, connection, error));

  constexpr int kReports = 80;
  const int gadget = ::open(panel.specialNode().c_str(), O_WRONLY);
  ASSERT_GE(gadget, 0) << panel.specialNode();
  std::vector<std::string> sent;
  for (int i = 0; i < kReports; ++i) {
    const Bytes report = {0x0C, static_cast<quint8>(i), 0x45, 0, 0, 0, 0, 0};
    // Waits while the gadget still holds reports that the host has not taken.
    ASSERT_EQ(::write(gadget, report.data(), report.size()), 8);
    sent.push_back(hex(report));
    std::this_thread::sleep_for(milliseconds(10));
  }
  ::close(gadget);
  std::this_thread::sleep_for(milliseconds(500));

  std::vector<std::string> read;
  for (int i = 0; i < kReports; ++i) {
    const Bytes report = readReport(*connection, 8);
    if (report.empty()) break;
    read.push_back(hex(report));
  }
  EXPECT_EQ(read, sent);
  Bytes buffer(8);
  EXPECT_EQ(connection->read(buffer.data(), buffer.size(), 100), 0) << "nothing more";
}

// Interface 0 declares no report IDs: the host leaves out byte 0 of an output report and puts a 0
// in front of each input report.
TEST(UsbBackend, InterfaceWithoutReportIdsGetsAndGivesByteZeroAsReportId) {
  Panel& panel = velquonPanel();
  hid::UsbHidBackend backend;
  std::unique_ptr<hid::Connection> connection;
  std::string error;
  ASSERT_NO_FATAL_FAILURE(openInterface(backend, panel, 0, connection, error));

  // The scenario's logger reads what the host writes to interface 0 (a second reader of the
  // gadget's node would race it for each report).
  panel.portLog().newLines();
  const Bytes output = {0x00, 0x11, 0x22, 0x33, 0x44};
  EXPECT_TRUE(connection->write(output.data(), output.size()));
  std::vector<std::string> received;
  eventually([&] {
    for (std::string& line : panel.portLog().newLines()) received.push_back(std::move(line));
    return !received.empty();
  });
  EXPECT_EQ(received, std::vector<std::string>{"11 22 33 44 00 00 00 00"})
      << "the 4 bytes after the report ID 0, which the host leaves out";

  const int gadget = ::open(panel.portNode().c_str(), O_WRONLY);
  ASSERT_GE(gadget, 0) << panel.portNode();

  const Bytes input = {0xAA, 0xBB, 0xCC, 0xDD};
  EXPECT_EQ(::write(gadget, input.data(), input.size()), 4);
  EXPECT_EQ(hex(readReport(*connection, 5)), "00 AA BB CC DD");
  ::close(gadget);
}

// A device that the kernel's usbhid driver takes (another vendor than 07c0): opening detaches the
// driver from that interface only, destroying the connection gives it back.
TEST(UsbBackend, OpeningAnInterfaceOfAKernelDriverDetachesItWhileOpen) {
  Panel& panel = kernelPanel();
  hid::UsbHidBackend backend;
  std::vector<hid::InterfaceInfo> interfaces;
  ASSERT_TRUE(eventually([&] {
    interfaces = interfacesOf(backend, panel.name());
    return interfaces.size() == 2 && driverOf(interfaces[0].path) == "usbhid" &&
           driverOf(interfaces[1].path) == "usbhid";
  })) << "usbhid did not bind";
  EXPECT_EQ(interfaces[1].vendorId, 0x1234);

  // Listing and capabilities (from sysfs) leave usbhid alone: had it let go of the interface even
  // for a moment, the kernel would have made a new HID device with a new name.
  const std::string hidDevice = hidDeviceOf(interfaces[1].path);
  EXPECT_NE(hidDevice, "");
  EXPECT_EQ(backend.capabilities(interfaces[1]).InputReportByteLength, 8);
  EXPECT_EQ(interfacesOf(backend, panel.name()).size(), 2u);
  EXPECT_EQ(hidDeviceOf(interfaces[1].path), hidDevice);

  std::string error;
  std::unique_ptr<hid::Connection> connection = backend.open(interfaces[1], error);
  ASSERT_TRUE(connection) << error;
  EXPECT_NE(driverOf(interfaces[1].path), "usbhid");
  EXPECT_EQ(driverOf(interfaces[0].path), "usbhid");

  panel.skipLog();
  const Bytes report = {0x04, 0x01, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(connection->write(report.data(), report.size()));
  EXPECT_EQ(logLines(panel, 1), std::vector<std::string>{hex(report)});
  panel.send("0C 01 02");
  EXPECT_EQ(hex(readReport(*connection, 8)), "0C 01 02 00 00 00 00 00");

  connection.reset();
  EXPECT_TRUE(eventually([&] { return driverOf(interfaces[1].path) == "usbhid"; }))
      << "usbhid was not given the interface back; bound: " << driverOf(interfaces[1].path);
  EXPECT_EQ(backend.capabilities(interfaces[1]).InputReportByteLength, 8);
}

// Last of the root tests: it unplugs the panel (and plugs it in again at the end).
TEST(UsbBackend, PlugAndUnplugNotifyAndEndTheConnection) {
  Panel& panel = velquonPanel();
  hid::UsbHidBackend backend;
  ASSERT_TRUE(backend.watchesChanges());
  ChangeCounter changes(backend);
  const std::vector<hid::InterfaceInfo> before = interfacesOf(backend, panel.name());
  ASSERT_EQ(before.size(), 2u);

  int seen = changes.count();
  panel.unplug();
  ASSERT_TRUE(changes.waitBeyond(seen)) << "no notification for the removal";
  EXPECT_TRUE(interfacesOf(backend, panel.name()).empty());

  // Plugged in after the start.
  seen = changes.count();
  panel.plug();
  ASSERT_TRUE(changes.waitBeyond(seen)) << "no notification for the arrival";
  const std::vector<hid::InterfaceInfo> interfaces = interfacesOf(backend, panel.name());
  ASSERT_EQ(interfaces.size(), 2u);
  // Plugged in again, the same panel has new paths; the old ones open nothing.
  EXPECT_NE(interfaces[1].path, before[1].path);
  std::string error;
  EXPECT_EQ(backend.open(before[1], error), nullptr);
  EXPECT_NE(error, "");
  EXPECT_EQ(backend.capabilities(before[1]).InputReportByteLength, 0);
  EXPECT_EQ(backend.capabilities(interfaces[1]).InputReportByteLength, 8);
  std::unique_ptr<hid::Connection> connection = backend.open(interfaces[1], error);
  ASSERT_TRUE(connection) << error;
  Bytes buffer(8);
  EXPECT_EQ(connection->read(buffer.data(), buffer.size(), 100), 0);

  seen = changes.count();
  panel.unplug();
  EXPECT_TRUE(changes.waitBeyond(seen)) << "no notification for the removal";
  EXPECT_TRUE(interfacesOf(backend, panel.name()).empty());

  // A read does not wait for its time-out once the device is gone: given twice the safety net,
  // it ends within the net, however busy the machine, unless it waits for the time-out.
  const auto start = Clock::now();
  EXPECT_EQ(connection->read(buffer.data(), buffer.size(), 2 * kSafetyNetMs), -1);
  EXPECT_LT(Clock::now() - start, milliseconds(kSafetyNetMs)) << "the read waited for its time-out";
  const Bytes report = {0x0C, 0x01, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(connection->write(report.data(), report.size()));
  EXPECT_EQ(connection->read(buffer.data(), buffer.size(), 100), -1);
  connection.reset();

  // Plugged in again for the tests after this one; the kernel announces it in its own time.
  seen = changes.count();
  panel.plug();
  EXPECT_TRUE(changes.waitBeyond(seen)) << "no notification for the arrival";
  EXPECT_TRUE(eventually([&] { return interfacesOf(backend, panel.name()).size() == 2u; }))
      << "the panel plugged in again is not listed";
}

// Run as a user without write access to the panels that the scenario plugged in.
TEST(UsbWithoutAccess, AccessProblemAndOpenErrorNameThePermissionAndTheFix) {
  if (::getuid() == 0) GTEST_SKIP() << "runs as a user without access";
  hid::UsbHidBackend backend;
  const std::vector<hid::InterfaceInfo> interfaces = interfacesOf(backend, velquonPanel().name());
  ASSERT_EQ(interfaces.size(), 2u) << "the scenario's panel is not listed";
  for (const hid::InterfaceInfo& info : interfaces) {
    const std::string problem = backend.accessProblem(info);
    EXPECT_NE(problem.find("No permission"), std::string::npos) << problem;
    EXPECT_NE(problem.find("/dev/bus/usb/"), std::string::npos) << problem;
    EXPECT_NE(problem.find("sudo cmake --install build"), std::string::npos) << problem;
    EXPECT_NE(problem.find("70-velquon.rules"), std::string::npos) << problem;
    std::string error;
    EXPECT_EQ(backend.open(info, error), nullptr);
    EXPECT_EQ(error, problem);
    // The descriptor cannot be asked for either.
    EXPECT_EQ(backend.capabilities(info).InputReportByteLength, 0);
  }
}

}  // namespace

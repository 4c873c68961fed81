#include "backends/usb/UsbHidBackend.h"

#include "backends/usb/ReportDescriptor.h"

#include <hidapi_libusb.h>
#include <libusb.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace hid {

namespace {

namespace fs = std::filesystem;

const fs::path kSysfsUsbDevices = "/sys/bus/usb/devices";
// The kernel keeps report descriptors of at most this many bytes, and a GET_DESCRIPTOR request
// cannot ask for more than wLength allows anyway.
constexpr std::size_t kMaxReportDescriptorLength = 4096;
constexpr unsigned kControlTimeoutMs = 1000;
// bmRequestType of GET_DESCRIPTOR for a class descriptor of an interface: device to host,
// standard request, recipient interface.
constexpr std::uint8_t kGetInterfaceDescriptor = 0x81;

// hidapi keeps one library-wide state (its libusb context, its device list); listing, opening and
// closing go through it one at a time. Reads and writes of open devices do not need it.
std::mutex& hidapiMutex() {
  static std::mutex mutex;
  return mutex;
}

// hidapi's state lives while a backend or an open connection uses it: started for the first user,
// ended (hid_exit, which ends its libusb context) when the last one goes, so that nothing of it is
// left behind in a process that unloads the code that used it (LCDd unloading its driver module).
int gHidapiUsers = 0;
bool gHidapiReady = false;

}  // namespace

// One user of hidapi's state.
class HidapiUse {
 public:
  HidapiUse() {
    std::lock_guard lock(hidapiMutex());
    if (gHidapiUsers++ == 0) gHidapiReady = hid_init() == 0;
  }
  ~HidapiUse() {
    std::lock_guard lock(hidapiMutex());
    if (--gHidapiUsers == 0 && gHidapiReady) {
      hid_exit();
      gHidapiReady = false;
    }
  }
  HidapiUse(const HidapiUse&) = delete;
  HidapiUse& operator=(const HidapiUse&) = delete;
};

namespace {

// Whether hidapi could start (false where there is no USB). Call with hidapiMutex held, while a
// HidapiUse lives.
bool hidapiReady() {
  return gHidapiReady;
}

// hidapi hands out its strings as wchar_t, which holds one Unicode code point on Linux.
std::string toUtf8(const wchar_t* text) {
  std::string utf8;
  for (; text != nullptr && *text != L'\0'; ++text) {
    auto c = static_cast<std::uint32_t>(*text);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;  // not a code point
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      utf8 += static_cast<char>(0xC0 | c >> 6);
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      utf8 += static_cast<char>(0xE0 | c >> 12);
      utf8 += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | c >> 18);
      utf8 += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      utf8 += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}

std::optional<std::string> readSysfsText(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  return line;
}

std::optional<std::vector<std::uint8_t>> readSysfsBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes(kMaxReportDescriptorLength);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// Where sysfs shows one USB HID interface. hidapi's libusb backend names an interface as sysfs
// does, "<bus>-<port>[.<port>...]:<configuration>.<interface>", e.g. "1-1.2:1.0". That name
// stays the same when a device is unplugged and plugged into the same port again, so the backend's
// path adds the device's address on the bus, which the kernel hands out anew at every plug-in:
// "1-1.2:1.0@7".
struct SysfsInterface {
  std::string name;       // 1-1.2:1.0, the name hidapi opens
  fs::path interfaceDir;  // /sys/bus/usb/devices/1-1.2:1.0
  fs::path deviceDir;     // /sys/bus/usb/devices/1-1.2
  int interfaceNumber = -1;
  int busNumber = -1;
  int deviceAddress = -1;

  // The usbfs node of the device.
  std::string deviceNode() const {
    char node[40];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", busNumber, deviceAddress);
    return node;
  }
  // The name of the kernel driver bound to the interface; empty for none.
  std::string driver() const {
    std::error_code ec;
    const fs::path link = fs::read_symlink(interfaceDir / "driver", ec);
    return ec ? std::string() : link.filename().string();
  }
};

std::optional<int> parseNumber(const std::string& text, int base) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::size_t used = 0;
  try {
    const int value = std::stoi(text, &used, base);
    if (used == text.size() && value >= 0) return value;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// The interface with the sysfs name `name`, as sysfs shows it now.
std::optional<SysfsInterface> findSysfsInterface(const std::string& name) {
  const std::size_t colon = name.find(':');
  if (colon == std::string::npos || colon == 0 || name.front() == '.' ||
      name.find_first_not_of("0123456789-.:") != std::string::npos)
    return std::nullopt;
  SysfsInterface found;
  found.name = name;
  found.interfaceDir = kSysfsUsbDevices / name;
  found.deviceDir = kSysfsUsbDevices / name.substr(0, colon);
  const auto number = readSysfsText(found.interfaceDir / "bInterfaceNumber");
  const auto bus = readSysfsText(found.deviceDir / "busnum");
  const auto address = readSysfsText(found.deviceDir / "devnum");
  if (!number || !bus || !address) return std::nullopt;
  const auto interfaceNumber = parseNumber(*number, 16);  // sysfs shows it in hex
  const auto busNumber = parseNumber(*bus, 10);
  const auto deviceAddress = parseNumber(*address, 10);
  if (!interfaceNumber || !busNumber || !deviceAddress) return std::nullopt;
  found.interfaceNumber = *interfaceNumber;
  found.busNumber = *busNumber;
  found.deviceAddress = *deviceAddress;
  return found;
}

// The interface that a backend path names, provided that it is still plugged in: not when the
// device at that port has been plugged in again since.
std::optional<SysfsInterface> findInterface(const std::string& path) {
  const std::size_t at = path.rfind('@');
  if (at == std::string::npos) return std::nullopt;
  const std::optional<int> address = parseNumber(path.substr(at + 1), 10);
  std::optional<SysfsInterface> found = findSysfsInterface(path.substr(0, at));
  if (!address || !found || found->deviceAddress != *address) return std::nullopt;
  return found;
}

// The report descriptor as the kernel's HID driver read it, where one holds the interface.
std::optional<std::vector<std::uint8_t>> readDescriptorFromSysfs(const SysfsInterface& iface) {
  std::error_code ec;
  for (fs::directory_iterator it(iface.interfaceDir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path file = it->path() / "report_descriptor";
    if (fs::exists(file, ec)) return readSysfsBytes(file);
  }
  return std::nullopt;
}

// The wDescriptorLength of the report descriptor in the HID class descriptor that follows the
// interface descriptor in the configuration descriptor; 0 when there is none.
std::size_t reportDescriptorLength(const unsigned char* extra, int extraLength) {
  constexpr std::uint8_t kHidDescriptor = 0x21, kReportDescriptor = 0x22;
  int pos = 0;
  while (extraLength - pos >= 2) {
    const int length = extra[pos];
    if (length < 2 || length > extraLength - pos) break;
    if (extra[pos + 1] == kHidDescriptor && length >= 6) {
      const int count = extra[pos + 5];
      for (int k = 0; k < count && 6 + 3 * k + 2 < length; ++k) {
        const unsigned char* entry = extra + pos + 6 + 3 * k;
        if (entry[0] == kReportDescriptor)
          return std::size_t{entry[1]} | std::size_t{entry[2]} << 8;
      }
    }
    pos += length;
  }
  return 0;
}

std::string deviceName(const InterfaceInfo& info) {
  char name[16];
  std::snprintf(name, sizeof name, "%04x:%04x", info.vendorId, info.productId);
  return name;
}

}  // namespace

// The libusb side of the backend: a context of its own for hotplug events and descriptor requests.
class UsbHidBackend::Impl {
 public:
  explicit Impl(std::function<void()> notify) : FNotify(std::move(notify)) {
    if (libusb_init(&FContext) != LIBUSB_SUCCESS) {
      FContext = nullptr;
      return;
    }
    if (!libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) return;
    const int events = LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT;
    if (libusb_hotplug_register_callback(
            FContext, static_cast<libusb_hotplug_event>(events),
            static_cast<libusb_hotplug_flag>(0), LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
            LIBUSB_HOTPLUG_MATCH_ANY, &Impl::onHotplug, this, &FHotplugHandle) != LIBUSB_SUCCESS)
      return;
    FHotplug = true;
    FEventThread = std::thread([this] { handleEvents(); });
  }

  ~Impl() {
    if (FEventThread.joinable()) {
      FStop = true;
      libusb_interrupt_event_handler(FContext);
      FEventThread.join();
    }
    if (FHotplug) libusb_hotplug_deregister_callback(FContext, FHotplugHandle);
    if (FContext) libusb_exit(FContext);
  }

  bool watchesDeviceChanges() const { return FHotplug; }

  // Asks the device for the interface's report descriptor (GET_DESCRIPTOR, type Report). Only
  // while no kernel driver holds the interface: it has to be claimed for the request, and it is
  // offered back to the kernel's drivers afterwards, in case one came for it in the meantime.
  std::optional<std::vector<std::uint8_t>> requestDescriptor(const SysfsInterface& iface) {
    if (!FContext) return std::nullopt;
    libusb_device* device = nullptr;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(FContext, &list);
    for (ssize_t i = 0; i < count; ++i) {
      if (libusb_get_bus_number(list[i]) == iface.busNumber &&
          libusb_get_device_address(list[i]) == iface.deviceAddress)
        device = libusb_ref_device(list[i]);
    }
    if (list) libusb_free_device_list(list, 1);
    if (!device) return std::nullopt;

    std::size_t length = 0;
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) == LIBUSB_SUCCESS) {
      for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& entry = config->interface[i];
        for (int a = 0; a < entry.num_altsetting && length == 0; ++a) {
          const libusb_interface_descriptor& alt = entry.altsetting[a];
          if (alt.bInterfaceNumber == iface.interfaceNumber)
            length = reportDescriptorLength(alt.extra, alt.extra_length);
        }
      }
      libusb_free_config_descriptor(config);
    }
    if (length == 0 || length > kMaxReportDescriptorLength) length = kMaxReportDescriptorLength;

    std::optional<std::vector<std::uint8_t>> result;
    libusb_device_handle* handle = nullptr;
    if (libusb_open(device, &handle) == LIBUSB_SUCCESS) {
      const int number = iface.interfaceNumber;
      if (libusb_kernel_driver_active(handle, number) == 0 &&
          libusb_claim_interface(handle, number) == LIBUSB_SUCCESS) {
        std::vector<std::uint8_t> bytes(length);
        const int got =
            libusb_control_transfer(handle, kGetInterfaceDescriptor, LIBUSB_REQUEST_GET_DESCRIPTOR,
                                    LIBUSB_DT_REPORT << 8, static_cast<std::uint16_t>(number),
                                    bytes.data(), static_cast<std::uint16_t>(length), kControlTimeoutMs);
        libusb_release_interface(handle, number);
        libusb_attach_kernel_driver(handle, number);  // fails harmlessly when no driver wants it
        if (got > 0) {
          bytes.resize(static_cast<std::size_t>(got));
          result = std::move(bytes);
        }
      }
      libusb_close(handle);
    }
    libusb_unref_device(device);
    return result;
  }

  // The parsed report descriptor of the interface at the backend path, kept once read; nullopt
  // when it cannot be read.
  std::optional<ReportDescriptorInfo> descriptorInfo(const SysfsInterface& iface,
                                                     const std::string& path) {
    {
      std::lock_guard lock(FCacheMutex);
      const auto cached = FCache.find(path);
      if (cached != FCache.end()) return cached->second;
    }
    std::optional<std::vector<std::uint8_t>> bytes;
    const std::string driver = iface.driver();
    if (driver.empty())
      bytes = requestDescriptor(iface);
    else
      bytes = readDescriptorFromSysfs(iface);  // none where the driver is not a HID driver
    // sysfs shows an empty descriptor until a HID driver (hid-generic, say) has taken the device.
    if (!bytes || bytes->empty()) return std::nullopt;
    const ReportDescriptorInfo parsed = parseReportDescriptor(*bytes);
    std::lock_guard lock(FCacheMutex);
    FCache[path] = parsed;
    return parsed;
  }

  std::mutex FCacheMutex;
  std::map<std::string, ReportDescriptorInfo> FCache;  // by interface path

 private:
  static int LIBUSB_CALL onHotplug(libusb_context*, libusb_device*, libusb_hotplug_event,
                                   void* user) {
    // libusb 1.0.26 files a udev event into every context while holding the lock that
    // libusb_get_device_list() takes first, so a listing started from here already sees the
    // change in hidapi's context too.
    static_cast<Impl*>(user)->FNotify();
    return 0;  // stay registered
  }

  void handleEvents() {
    while (!FStop) {
      // The destructor interrupts the wait: a long one costs nothing while nothing happens.
      timeval slice{10, 0};
      libusb_handle_events_timeout_completed(FContext, &slice, nullptr);
    }
  }

  std::function<void()> FNotify;
  libusb_context* FContext = nullptr;
  libusb_hotplug_callback_handle FHotplugHandle{};
  bool FHotplug = false;
  std::atomic<bool> FStop{false};
  std::thread FEventThread;
};

// One open interface: a hidapi device, and a thread of the connection's own that takes the input
// reports from hidapi as they come and keeps them for read(). hidapi itself keeps only about 30
// unread reports and then drops the oldest, so a burst of keys that comes while the reader waits
// for a slow handler would lose reports; here they wait, in order, as on the other backends.
class UsbHidBackend::UsbConnection : public Connection {
 public:
  // The connection keeps hidapi started until it is closed, also after its backend has gone.
  UsbConnection(hid_device* device, bool usesReportIds)
      : FDevice(device), FUsesReportIds(usesReportIds), FPump([this] { takeInputReports(); }) {}

  ~UsbConnection() override {
    FStop = true;
    FPump.join();
    // Closing gives a detached kernel driver its interface back.
    std::lock_guard lock(hidapiMutex());
    hid_close(FDevice);
  }

  bool write(const std::uint8_t* report, std::size_t length) override {
    if (FGone || length == 0) return false;
    // hidapi sends byte 0 as the report ID, or leaves it out when it is 0 (no report IDs).
    const int written = hid_write(FDevice, report, length);
    return written >= 0 && static_cast<std::size_t>(written) == length;
  }

  bool broken() const override { return FGone; }

  // The pump thread keeps the count of what waits: no system call, no lock.
  bool inputMayWait() override { return FGone || FWaiting > 0; }

  int read(std::uint8_t* buffer, std::size_t capacity, int timeoutMs) override {
    if (capacity == 0) return FGone ? -1 : 0;
    std::unique_lock lock(FInputMutex);
    // A time-out of 0 or less does not wait, not even for a system call: the condition's wait
    // with a time-out already past still goes to sleep on a timer (LCDd's module looks at every
    // flush).
    if (timeoutMs > 0)
      FInputArrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return !FInputs.empty() || FGone; });
    // Reports that came before the device went are still handed on.
    if (FInputs.empty()) return FGone ? -1 : 0;
    const std::vector<std::uint8_t> report = std::move(FInputs.front());
    FInputs.pop_front();
    FWaiting = FInputs.size();
    lock.unlock();
    // An interface without report IDs sends its reports without an ID byte: put a 0 in front, as
    // the capabilities count it.
    const std::size_t offset = FUsesReportIds ? 0 : 1;
    if (offset) buffer[0] = 0;
    const std::size_t count = std::min(capacity - offset, report.size());
    std::copy_n(report.begin(), count, buffer + offset);
    return static_cast<int>(count + offset);
  }

 private:
  // Most unread reports kept: about two minutes of a held remote-control key (RC5 repeats its
  // frame every 114 ms). Beyond that the oldest go, as in hidapi.
  static constexpr std::size_t kMaxUnreadReports = 1024;
  // How long one wait of hidapi's lasts: the longest that closing waits for the thread.
  static constexpr int kSliceMs = 20;
  // The largest report that an interrupt endpoint delivers (high speed, high bandwidth).
  static constexpr std::size_t kMaxReportLength = 3072;

  void takeInputReports() {
    std::vector<std::uint8_t> report(kMaxReportLength);
    while (!FStop) {
      const int count = hid_read_timeout(FDevice, report.data(), report.size(), kSliceMs);
      if (count == 0) continue;  // nothing came, or a zero-length report: nothing to hand on
      {
        std::lock_guard lock(FInputMutex);
        if (count < 0) {
          FGone = true;  // hidapi fails a read only once the device is gone
        } else {
          if (FInputs.size() == kMaxUnreadReports) FInputs.pop_front();
          FInputs.emplace_back(report.begin(), report.begin() + count);
          FWaiting = FInputs.size();
        }
      }
      FInputArrived.notify_all();
      if (count < 0) return;
    }
  }

  HidapiUse FHidapi;
  hid_device* FDevice;
  bool FUsesReportIds;
  std::atomic<bool> FGone{false};
  std::atomic<bool> FStop{false};
  std::mutex FInputMutex;
  std::condition_variable FInputArrived;
  std::deque<std::vector<std::uint8_t>> FInputs;
  std::atomic<std::size_t> FWaiting{0};  // FInputs.size(), set under FInputMutex
  std::thread FPump;                     // last: it starts once everything else is in place
};

UsbHidBackend::UsbHidBackend()
    : FHidapi(std::make_unique<HidapiUse>()),
      FImpl(std::make_unique<Impl>([this] { notifyChange(); })) {}

UsbHidBackend::~UsbHidBackend() = default;

bool UsbHidBackend::watchesChanges() const {
  return FImpl->watchesDeviceChanges();
}

std::vector<InterfaceInfo> UsbHidBackend::enumerate() {
  std::vector<InterfaceInfo> interfaces;
  {
    std::lock_guard lock(hidapiMutex());
    if (!hidapiReady()) return interfaces;
    hid_device_info* list = hid_enumerate(0, 0);
    for (const hid_device_info* entry = list; entry; entry = entry->next) {
      if (!entry->path) continue;
      InterfaceInfo info;
      info.path = entry->path;  // completed with the device address below
      info.vendorId = entry->vendor_id;
      info.productId = entry->product_id;
      info.versionNumber = entry->release_number;
      info.interfaceNumber = entry->interface_number;
      info.productName = toUtf8(entry->product_string);
      info.origin = "usb";
      interfaces.push_back(std::move(info));
    }
    hid_free_enumeration(list);
  }
  std::erase_if(interfaces, [](InterfaceInfo& info) {
    const std::optional<SysfsInterface> iface = findSysfsInterface(info.path);
    if (!iface) return true;  // gone since hidapi listed it
    info.location = info.path;
    info.path += '@' + std::to_string(iface->deviceAddress);
    // hidapi reads the name from the device, which needs access to it; sysfs shows it to anyone.
    if (info.productName.empty())
      info.productName = readSysfsText(iface->deviceDir / "product").value_or("");
    info.serialNumber = readSysfsText(iface->deviceDir / "serial").value_or("");
    return false;
  });
  // Forget the descriptors of interfaces that are gone.
  std::lock_guard lock(FImpl->FCacheMutex);
  std::erase_if(FImpl->FCache, [&](const auto& entry) {
    for (const InterfaceInfo& info : interfaces)
      if (info.path == entry.first) return false;
    return true;
  });
  return interfaces;
}

HIDP_CAPS UsbHidBackend::capabilities(const InterfaceInfo& info) {
  const std::optional<SysfsInterface> iface = findInterface(info.path);
  if (!iface) return {};
  const std::optional<ReportDescriptorInfo> parsed = FImpl->descriptorInfo(*iface, info.path);
  return parsed ? parsed->caps : HIDP_CAPS{};
}

std::string UsbHidBackend::accessProblem(const InterfaceInfo& info) {
  const std::optional<SysfsInterface> iface = findInterface(info.path);
  if (!iface) return {};
  const std::string node = iface->deviceNode();
  if (::access(node.c_str(), R_OK | W_OK) != 0) {
    if (errno == EACCES || errno == EPERM || errno == EROFS)
      return "No permission to use the USB device " + deviceName(info) + ": " + node +
             " is not readable and writable for this user. Install the project's udev rule "
             "(`sudo cmake --install build` puts 70-velquon.rules into place), then unplug the "
             "panel and plug it in again.";
    if (errno == ENOENT)
      return "The USB device " + deviceName(info) + " has no device node " + node +
             " (is /dev/bus/usb available here?).";
  }
  if (iface->driver() == "usbfs")
    return "The USB interface " + iface->name + " of " + deviceName(info) +
           " is already claimed by a program; only one can use it at a time.";
  return {};
}

std::unique_ptr<Connection> UsbHidBackend::open(const InterfaceInfo& info, std::string& error) {
  const std::optional<SysfsInterface> iface = findInterface(info.path);
  if (!iface) {
    error = "The USB interface " + info.path + " of " + deviceName(info) + " is gone.";
    return nullptr;
  }
  // The descriptor tells whether reports carry an ID byte on the wire. Read it before hidapi
  // claims the interface: afterwards neither sysfs nor a request can give it.
  const std::optional<ReportDescriptorInfo> parsed = FImpl->descriptorInfo(*iface, info.path);
  hid_device* device = nullptr;
  {
    std::lock_guard lock(hidapiMutex());
    if (hidapiReady()) device = hid_open_path(iface->name.c_str());
  }
  if (device && !findInterface(info.path)) {
    // Plugged in again while being opened: that is another interface now.
    std::lock_guard lock(hidapiMutex());
    hid_close(device);
    device = nullptr;
  }
  if (!device) {
    error = accessProblem(info);
    if (error.empty())
      error = "The USB interface " + iface->name + " of " + deviceName(info) +
              " could not be opened: it is gone, or its kernel driver would not let go of it.";
    return nullptr;
  }
  error.clear();
  return std::make_unique<UsbConnection>(device, parsed && parsed->usesReportIds);
}

}  // namespace hid

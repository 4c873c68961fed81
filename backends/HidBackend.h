#pragma once

#include "backends/HidTypes.h"

#include <cstdint>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The system side of the HID device layer. A backend lists the HID interfaces that it can reach,
// opens them, reads their capabilities and tells when the set of interfaces may have changed.
// Its users, the controller (TJvHidDeviceController) and the panel core's sessions, work on one
// backend each and never know which kind it is.
namespace hid {

// One HID interface as a backend lists it.
struct InterfaceInfo {
  // Identifies the interface while it stays plugged in; unique among the listed interfaces.
  // An interface found again in a later listing has the same path.
  std::string path;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::uint16_t versionNumber = 0;
  int interfaceNumber = -1;  // -1 where the backend has no such notion
  std::string productName;
  std::string serialNumber;  // empty where the interface has none
  // The backend that lists it: "usb", "shared" (the panel that the panel service shares),
  // "socket" (a virtual panel of another program of this user), "virtual" (the in-process bus).
  std::string origin;
  // Where the interface is attached, named so that it stays the same when the device is plugged
  // in there again (the path does not): the USB port and interface ("1-1.2:1.0"), the panel
  // directory that a socket panel offers itself in (a panel that quits and starts again offers
  // itself there anew), the path itself for a virtual interface.
  std::string location;
};

// Where a panel is shared by the panel service, each program's screen on it: its priority (lowest
// first, as LCDproc names them), how long an alert lasts and a short name.
enum class ScreenPriority : std::uint8_t { Background, Info, Foreground, Alert };
struct ScreenSettings {
  ScreenPriority priority = ScreenPriority::Info;
  std::uint32_t alertMs = 0;  // how long an alert lasts; 0: the panel's default
  std::string name;           // empty: the panel names the screen after the process
  bool operator==(const ScreenSettings&) const = default;
};

// An open interface. write() is called by its holder (on the controller's thread, or by a panel
// session under the session's lock), read() on the holder's reading thread (the device's reader
// thread, the session's thread); the two may run at the same time. The connection is destroyed
// only after its reader has ended.
class Connection {
 public:
  virtual ~Connection() = default;
  // Writes one output report, byte 0 the report ID (0 where the interface has none), and returns
  // when it has been written. False when it could not be written.
  virtual bool write(const std::uint8_t* report, std::size_t length) = 0;
  // Writes Count output reports of Length bytes each, stored one after the other at Reports, in
  // order; returns when they have been written. Returns how many of them were written: Count when
  // all were, fewer when one failed (the later ones are not tried). A backend that can hand them
  // to its device at once overrides it; by default they go one write at a time.
  virtual std::size_t writeEach(const std::uint8_t* reports, std::size_t length,
                                std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
      if (!write(reports + i * length, length)) return i;
    return count;
  }
  // Waits at most timeoutMs (0 or less: not at all) for one input report and copies it into
  // buffer, byte 0 the report ID (0 where the interface has none). Returns the number of bytes
  // copied, 0 when none arrived in time, -1 when the device is gone or the read failed.
  virtual int read(std::uint8_t* buffer, std::size_t capacity, int timeoutMs) = 0;
  // Whether read() without waiting may find something (a report, a notice, the end of the
  // connection). False only where the connection knows, without a system call, that it would find
  // nothing: a reader that looks without waiting many times a second (LCDd's module, at every
  // flush) then skips the read. By default it cannot tell: true. Called on the reader's thread.
  virtual bool inputMayWait() { return true; }
  // True once the connection has failed for good (the device went, the peer broke it off): the
  // holder then treats the interface as unplugged and lists it afresh if it is still there.
  virtual bool broken() const { return false; }

  // For a panel that many programs share, each on a screen of its own (the panel service). A
  // connection to a panel of one program (USB, a virtual panel) has no screens: these do nothing
  // and return true. Each returns false when the panel could not be told (as a failed write).
  // Called where write() is.
  //
  // Tells the panel the program's screen.
  virtual bool setScreen(const ScreenSettings& settings) {
    (void)settings;
    return true;
  }
  // The reports written since the last mark make one whole picture.
  virtual bool markFrameEnd() { return true; }
  // Writes Count reports as writeEach() does and, where all of them were written, marks the end of
  // the picture as markFrameEnd() does: returns how many reports were written, and Marked tells
  // whether the mark went too. A connection that can sends the reports and the mark in one write.
  virtual std::size_t writePicture(const std::uint8_t* reports, std::size_t length,
                                   std::size_t count, bool& marked) {
    const std::size_t written = writeEach(reports, length, count);
    marked = count > 0 && written == count && markFrameEnd();
    return written;
  }
  // Asks the panel to show the program's screen now (its priority stays).
  virtual bool requestShow() { return true; }
  // The changes of whether the program's screen is shown (true) or hidden, oldest first, that came
  // since the last call; called on the reader thread after each read. A read that takes in such a
  // notice returns 0 at once, so that it is taken without waiting for the next input report.
  virtual std::vector<bool> takeShownChanges() { return {}; }
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Every HID interface present, in the system's order.
  virtual std::vector<InterfaceInfo> enumerate() = 0;

  // Opens the interface for reading and writing. On failure returns null and sets error to a
  // sentence that tells a person why (a permission problem names its fix).
  virtual std::unique_ptr<Connection> open(const InterfaceInfo& info, std::string& error) = 0;

  // The interface's capabilities, from its report descriptor; all zero when it cannot be read.
  virtual HIDP_CAPS capabilities(const InterfaceInfo& info) = 0;

  // Why this process could not open the interface, found out without opening or claiming it
  // (a permission problem names its fix); empty when nothing stands in the way that can be seen
  // beforehand.
  virtual std::string accessProblem(const InterfaceInfo& info) {
    (void)info;
    return {};
  }

  // Why this process cannot use the interface now: accessProblem(), or, for an interface that can
  // be asked without taking it from its drivers, the answer of opening it (a socket panel that
  // another program holds says so). Opens nothing that another driver holds; empty when nothing
  // stands in the way.
  virtual std::string useProblem(const InterfaceInfo& info) { return accessProblem(info); }

  // Whether the backend tells of every change of its interfaces through the change listeners
  // (USB hotplug through udev, an inotify watch); where it does not, a holder waiting for an
  // interface has to look again now and then.
  virtual bool watchesChanges() const { return true; }

  // Listeners are called, from any thread, whenever the set of interfaces may have changed.
  // After removeChangeListener() returns, that listener is no longer running and is not called
  // again.
  int addChangeListener(std::function<void()> listener);
  void removeChangeListener(int id);

 protected:
  void notifyChange();

 private:
  std::mutex FListenerMutex;
  int FNextListenerId = 1;
  std::vector<std::pair<int, std::function<void()>>> FListeners;
};

// The backend that controllers created from now on work on. Unless set otherwise, the system's
// backend (real USB devices, the panel that the panel service shares, and the virtual panels of
// other programs of this user), made on first use. Tests and the tool's virtual mode set their own;
// null goes back to the system's.
std::shared_ptr<Backend> defaultBackend();
void setDefaultBackend(std::shared_ptr<Backend> backend);

}  // namespace hid

#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace service {

// What an LED of the panel follows, by a rule of the service's settings.
struct LedRule {
  enum class Source {
    Disk,       // disk activity (/proc/diskstats): blinks while reads or writes complete
    Network,    // an interface's traffic (/sys/class/net/IF/statistics): blinks while packets go
    Cpu,        // lit while the machine's CPU load (/proc/stat) is above a threshold
    Unit,       // lit while a systemd service has processes (its cgroup is populated)
    File,       // lit while a file's content is 1, dark while 0 or missing
    Heartbeat,  // the kernel's heartbeat: two short flashes a beat
    Timer,      // on and off for times of its own
  };
  int led = 0;  // 1..5
  Source source = Source::Timer;
  std::vector<std::string> disks;               // Disk: the disks (sda, nvme0n1); all where empty
  std::string interface;                        // Network
  int above = 50;                               // Cpu: percent of all CPUs' time, 0..99
  std::string unit;                             // Unit: a service's name (ssh.service)
  std::string slice = "system.slice";           // Unit: the slice it runs in
  std::string path;                             // File
  std::chrono::milliseconds on{500}, off{500};  // Timer
  // How often the source is read (activity, load, a unit, a file); each source has its own
  // default, fit for what it shows.
  std::chrono::milliseconds interval{0};
  int line = 0;  // where the rule is in the settings
};

// The service's settings file (TOML).
struct ServiceSettings {
  std::optional<std::string> lircSocket;
  std::vector<LedRule> leds;
};

class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The settings in Text, read from FileName (named in errors). Throws SettingsError "FILE:LINE:
// reason" for anything it cannot use: a key it does not know, an unknown source or LED, an LED
// with two rules, a value out of range.
ServiceSettings parseServiceSettings(std::string_view text, const std::string& fileName);
// The settings file at Path; SettingsError where it cannot be read.
ServiceSettings readServiceSettings(const std::string& path);

}  // namespace service

/*
 * Writes a panel's identity as a socket file name, reads it back, and tells whether the process
 * behind a pid still lives. Parsing strips the suffix, splits at the dashes and checks each of the
 * five fields, so a foreign file name gives nullopt. The pid it yields is positive and can go
 * straight to offeringProgramRuns(). No state is kept between calls.
 */
#include "socket/SocketPanelName.h"

#include "socket/SocketFraming.h"

#include <signal.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <vector>

namespace hid::socketpanel {

namespace {

// Splits at '-'.
std::vector<std::string_view> fields(std::string_view text) {
  // The parts are views into the caller's text and live no longer than it. Two dashes in a row
  // give an empty part, which number() refuses.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dash = text.find('-', start);
    parts.push_back(text.substr(start, dash == std::string_view::npos ? dash : dash - start));
    if (dash == std::string_view::npos) return parts;
    start = dash + 1;
  }
}

// The range follows from T: from_chars() reports 70000 as out of range for a 16-bit field.
template <typename T>
bool number(std::string_view text, int base, T& value) {
  if (text.empty() || text.size() > 10) return false;
  for (char c : text) {
    const bool digit = c >= '0' && c <= '9';
    const bool hex = (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (!digit && !(base == 16 && hex)) return false;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool offeringProgramRuns(pid_t pid) {
  // kill() takes 0 and negative values as process groups, not as one process.
  if (pid <= 0) return false;
  // Signal 0 only tests for existence; EPERM means the process exists but belongs to someone else.
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  // /proc/PID/stat: "PID (COMM) STATE ..."; COMM may hold anything, so look after its last ')'.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;  // no /proc: trust kill()
  const std::size_t close = line.rfind(')');
  // The state letter stands two past the ')'; a line without one counts as running.
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

std::string formatPanelName(const PanelName& name) {
  char text[96];
  // %04X pads to the four digits parsePanelName() insists on: 0x7C0 becomes 07C0.
  std::snprintf(text, sizeof text, "%04X-%04X-%u-%ld-%u.sock", name.vendorId, name.productId,
                static_cast<unsigned>(name.inputReportLength), static_cast<long>(name.pid),
                static_cast<unsigned>(name.serial));
  return text;
}

std::optional<PanelName> parsePanelName(const std::string& fileName) {
  static constexpr std::string_view kSuffix = ".sock";
  std::string_view text = fileName;
  if (text.size() <= kSuffix.size() || text.substr(text.size() - kSuffix.size()) != kSuffix)
    return std::nullopt;
  text.remove_suffix(kSuffix.size());
  const std::vector<std::string_view> parts = fields(text);
  if (parts.size() != 5 || parts[0].size() != 4 || parts[1].size() != 4) return std::nullopt;
  PanelName name;
  unsigned long pid = 0;
  if (!number(parts[0], 16, name.vendorId) || !number(parts[1], 16, name.productId) ||
      !number(parts[2], 10, name.inputReportLength) || !number(parts[3], 10, pid) ||
      !number(parts[4], 10, name.serial))
    return std::nullopt;
  // An input report must fit in one frame's payload.
  if (name.inputReportLength == 0 || name.inputReportLength > kMaxPayload) return std::nullopt;
  // Checked before narrowing, as 4294967295 would turn into -1 in a 32-bit pid_t.
  if (pid == 0 || pid > 0x7FFFFFFF) return std::nullopt;
  name.pid = static_cast<pid_t>(pid);
  return name;
}

}  // namespace hid::socketpanel

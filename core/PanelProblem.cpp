#include "PanelProblem.h"

#include <mutex>
#include <set>
#include <utility>

namespace core {

ProblemKind kindOfUseProblem(const std::string& problem) {
  if (problem.empty()) return ProblemKind::None;
  struct Sign {
    const char* words;
    ProblemKind kind;
  };
  // The sentences of the USB backend (hid/usb) and of the socket panels (hid/socket, and the
  // refusals that a panel's server sends), and this core's own.
  static constexpr Sign kSigns[] = {
      {kHeldByThisProgram, ProblemKind::Busy},
      {" is in use by ", ProblemKind::Busy},                   // a socket panel's refusal
      {"is already claimed by a program", ProblemKind::Busy},  // a USB interface in usbfs
      {"held by another program", ProblemKind::Busy},
      {"No permission to use", ProblemKind::NoPermission},   // a USB device node
      {"only members of group", ProblemKind::NoPermission},  // the shared panel
      {"cannot tell who you are", ProblemKind::NoPermission},
      {"belongs to user", ProblemKind::NoPermission},  // another user's virtual panel
  };
  for (const Sign& sign : kSigns)
    if (problem.find(sign.words) != std::string::npos) return sign.kind;
  return ProblemKind::Other;
}

namespace held {
namespace {

std::mutex gMutex;
std::set<std::pair<const hid::Backend*, std::string>> gHeld;

}  // namespace

void take(const hid::Backend& backend, const std::string& path) {
  std::lock_guard lock(gMutex);
  gHeld.emplace(&backend, path);
}

void giveBack(const hid::Backend& backend, const std::string& path) {
  std::lock_guard lock(gMutex);
  gHeld.erase({&backend, path});
}

bool byThisProgram(const hid::Backend& backend, const std::string& path) {
  std::lock_guard lock(gMutex);
  return gHeld.contains({&backend, path});
}

}  // namespace held
}  // namespace core

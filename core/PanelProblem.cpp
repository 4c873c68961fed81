#include "core/PanelProblem.h"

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
  // The sentences of the USB backend (backends/usb/) and of the socket panels (their client
  // backend in backends/socket/, and the refusals that a panel's server in server/ sends). This
  // core's own hold (kHeldByThisProgram) is known to be Busy where the core says it and is never
  // matched here.
  static constexpr Sign kSigns[] = {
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

// Never destroyed: a session may give its panel back while the process ends (a handle closed by
// an exit handler, after the statics of this library would be gone).
struct Registry {
  std::mutex mutex;
  std::set<std::pair<const hid::Backend*, std::string>> panels;
};
Registry& registry() {
  static Registry* const theRegistry = new Registry;
  return *theRegistry;
}

}  // namespace

void take(const hid::Backend& backend, const std::string& path) {
  Registry& held = registry();
  std::lock_guard lock(held.mutex);
  held.panels.emplace(&backend, path);
}

void giveBack(const hid::Backend& backend, const std::string& path) {
  Registry& held = registry();
  std::lock_guard lock(held.mutex);
  held.panels.erase({&backend, path});
}

bool byThisProgram(const hid::Backend& backend, const std::string& path) {
  Registry& held = registry();
  std::lock_guard lock(held.mutex);
  return held.panels.contains({&backend, path});
}

}  // namespace held
}  // namespace core

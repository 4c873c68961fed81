#include "core/PanelList.h"

#include "core/PanelChoice.h"
#include "core/PanelProblem.h"

namespace core {

std::vector<PanelEntry> listPanels(hid::Backend& backend) {
  std::vector<PanelEntry> panels;
  const PanelChoice any;
  for (hid::InterfaceInfo& info : backend.enumerate()) {
    const PanelChoice::Match match = any.match(backend, info);
    if (match == PanelChoice::Match::No) continue;
    PanelEntry entry{std::move(info), {}};
    // A panel that this process holds is not asked: a socket panel would take the question for a
    // second program of this process and refuse it, naming this process as its holder.
    entry.problem = held::byThisProgram(backend, entry.info.path) ? std::string(kHeldByThisProgram)
                                                                  : backend.useProblem(entry.info);
    // An interface that may be the panel, whose descriptor this user cannot read, is listed with
    // why (no permission, claimed by another program) rather than left out as no panel at all.
    if (match == PanelChoice::Match::Unreadable && entry.problem.empty()) continue;
    panels.push_back(std::move(entry));
  }
  return panels;
}

}  // namespace core

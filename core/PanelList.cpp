#include "PanelList.h"

#include "PanelChoice.h"

namespace core {

std::vector<PanelEntry> listPanels(hid::Backend& backend) {
  std::vector<PanelEntry> panels;
  const PanelChoice any;
  for (hid::InterfaceInfo& info : backend.enumerate()) {
    if (!any.matches(backend, info)) continue;
    PanelEntry entry{std::move(info), {}};
    entry.problem = backend.useProblem(entry.info);
    panels.push_back(std::move(entry));
  }
  return panels;
}

}  // namespace core

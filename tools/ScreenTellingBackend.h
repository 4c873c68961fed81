#pragma once

#include "backends/HidBackend.h"

#include <memory>

namespace tool {

// A backend that hands every call to another one and tells each connection it opens the program's
// screen (hid::Connection::setScreen) before the connection is used: for a program on the
// component, whose transfer knows nothing of screens, on a panel that the panel service shares
// (a panel of one program takes no notice). A panel that comes back is opened anew, and told
// again.
class ScreenTellingBackend : public hid::Backend {
 public:
  ScreenTellingBackend(std::shared_ptr<hid::Backend> inner, hid::ScreenSettings screen);
  ~ScreenTellingBackend() override;
  ScreenTellingBackend(const ScreenTellingBackend&) = delete;
  ScreenTellingBackend& operator=(const ScreenTellingBackend&) = delete;

  std::vector<hid::InterfaceInfo> enumerate() override;
  std::unique_ptr<hid::Connection> open(const hid::InterfaceInfo& info,
                                        std::string& error) override;
  HIDP_CAPS capabilities(const hid::InterfaceInfo& info) override;
  std::string accessProblem(const hid::InterfaceInfo& info) override;
  std::string useProblem(const hid::InterfaceInfo& info) override;
  bool watchesChanges() const override;

 private:
  const std::shared_ptr<hid::Backend> FInner;
  const hid::ScreenSettings FScreen;
  int FListener = 0;
};

}  // namespace tool

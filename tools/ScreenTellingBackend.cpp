/*
 * Wraps another backend so that each connection opened through it has been told the screen
 * settings before the caller gets it. All other queries go straight to the inner backend, and its
 * change notes are passed on to this one's own listeners.
 */
#include "tools/ScreenTellingBackend.h"

namespace tool {

ScreenTellingBackend::ScreenTellingBackend(std::shared_ptr<hid::Backend> inner,
                                           hid::ScreenSettings screen)
    : FInner(std::move(inner)), FScreen(std::move(screen)) {
  FListener = FInner->addChangeListener([this] { notifyChange(); });
}

ScreenTellingBackend::~ScreenTellingBackend() {
  // The inner backend is shared and may outlive this object, which the listener's lambda points
  // to.
  FInner->removeChangeListener(FListener);
}

std::vector<hid::InterfaceInfo> ScreenTellingBackend::enumerate() {
  return FInner->enumerate();
}

std::unique_ptr<hid::Connection> ScreenTellingBackend::open(const hid::InterfaceInfo& info,
                                                            std::string& error) {
  std::unique_ptr<hid::Connection> connection = FInner->open(info, error);
  // A failed open passes through with the inner backend's error; a connection that refuses the
  // settings is destroyed on return.
  if (connection && !connection->setScreen(FScreen)) {
    error = "the panel could not be told the screen";
    return nullptr;
  }
  return connection;
}

HIDP_CAPS ScreenTellingBackend::capabilities(const hid::InterfaceInfo& info) {
  return FInner->capabilities(info);
}

std::string ScreenTellingBackend::accessProblem(const hid::InterfaceInfo& info) {
  return FInner->accessProblem(info);
}

std::string ScreenTellingBackend::useProblem(const hid::InterfaceInfo& info) {
  return FInner->useProblem(info);
}

bool ScreenTellingBackend::watchesChanges() const {
  return FInner->watchesChanges();
}

}  // namespace tool

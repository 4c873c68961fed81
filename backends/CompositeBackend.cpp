/*
 * Joins several backends into one: enumerate() merges their listings and records which part listed
 * each path, and partFor() uses that record to route the calls about a single interface. The
 * record is replaced whole under the mutex, so a lookup sees either the previous listing or the
 * new one.
 */
#include "backends/CompositeBackend.h"

namespace hid {

CompositeBackend::CompositeBackend(std::vector<Part> parts) : FParts(std::move(parts)) {
  for (const Part& part : FParts)
    FListenerIds.push_back(part.backend->addChangeListener([this] { notifyChange(); }));
}

CompositeBackend::~CompositeBackend() {
  // Ids were stored in the order of the parts, so one index fits both. The listeners capture this
  // object and must go before it does, since the shared backends may live on.
  for (std::size_t i = 0; i < FParts.size(); ++i)
    FParts[i].backend->removeChangeListener(FListenerIds[i]);
}

std::vector<InterfaceInfo> CompositeBackend::enumerate() {
  std::vector<InterfaceInfo> all;
  std::map<std::string, std::size_t> listedBy;
  for (std::size_t index = 0; index < FParts.size(); ++index) {
    for (InterfaceInfo& info : FParts[index].backend->enumerate()) {
      info.origin = FParts[index].origin;
      // emplace keeps the first entry, so a path listed by parts 0 and 2 stays with 0. It must run
      // before info is moved from.
      listedBy.emplace(info.path, index);
      all.push_back(std::move(info));
    }
  }
  std::lock_guard lock(FListedMutex);
  FListedBy = std::move(listedBy);
  return all;
}

Backend* CompositeBackend::partFor(const InterfaceInfo& info) const {
  {
    std::lock_guard lock(FListedMutex);
    const auto listed = FListedBy.find(info.path);
    if (listed != FListedBy.end() && FParts[listed->second].origin == info.origin)
      return FParts[listed->second].backend.get();
  }
  for (const Part& part : FParts)
    if (part.origin == info.origin) return part.backend.get();
  return nullptr;
}

std::unique_ptr<Connection> CompositeBackend::open(const InterfaceInfo& info, std::string& error) {
  Backend* part = partFor(info);
  if (!part) {
    error = "no backend lists interfaces of origin \"" + info.origin + "\"";
    return nullptr;
  }
  return part->open(info, error);
}

HIDP_CAPS CompositeBackend::capabilities(const InterfaceInfo& info) {
  Backend* part = partFor(info);
  return part ? part->capabilities(info) : HIDP_CAPS{};
}

std::string CompositeBackend::accessProblem(const InterfaceInfo& info) {
  Backend* part = partFor(info);
  return part ? part->accessProblem(info) : std::string();
}

std::string CompositeBackend::useProblem(const InterfaceInfo& info) {
  Backend* part = partFor(info);
  return part ? part->useProblem(info) : std::string();
}

bool CompositeBackend::watchesChanges() const {
  // One part that can't watch makes the answer false; with no parts it is true.
  for (const Part& part : FParts)
    if (!part.backend->watchesChanges()) return false;
  return true;
}

}  // namespace hid

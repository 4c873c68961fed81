#pragma once

#include "backends/HidBackend.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace hid {

// Several backends seen as one: lists the interfaces of each part in turn, in the order of the
// parts, and hands every other call to the part that listed the interface (several parts may list
// interfaces of the same origin: two directories of socket panels). An interface that no listing
// has shown yet (a path given by hand) goes to the first part of its origin. A change that any
// part tells of is passed on.
class CompositeBackend : public Backend {
 public:
  struct Part {
    std::string origin;  // the InterfaceInfo::origin of the interfaces that the part lists
    std::shared_ptr<Backend> backend;
  };

  explicit CompositeBackend(std::vector<Part> parts);
  ~CompositeBackend() override;
  CompositeBackend(const CompositeBackend&) = delete;
  CompositeBackend& operator=(const CompositeBackend&) = delete;

  std::vector<InterfaceInfo> enumerate() override;
  std::unique_ptr<Connection> open(const InterfaceInfo& info, std::string& error) override;
  HIDP_CAPS capabilities(const InterfaceInfo& info) override;
  std::string accessProblem(const InterfaceInfo& info) override;
  std::string useProblem(const InterfaceInfo& info) override;
  bool watchesChanges() const override;

 private:
  Backend* partFor(const InterfaceInfo& info) const;

  std::vector<Part> FParts;
  std::vector<int> FListenerIds;
  mutable std::mutex FListedMutex;
  std::map<std::string, std::size_t> FListedBy;  // path -> index of the part that listed it
};

}  // namespace hid

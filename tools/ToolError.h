#pragma once

#include <stdexcept>
#include <string>

namespace tool {

// A failure that the tool reports to the user in one sentence and turns into an exit status.
class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tool

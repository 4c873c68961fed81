#pragma once

// Test support: a fresh directory of this user with mode 0700, removed with everything in it;
// without Qt.

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace testsupport {

// Makes a new directory <TMPDIR or /tmp>/<prefix>XXXXXX of mode 0700 and returns its path; empty,
// with errno set, where it cannot be made.
inline std::string MakeTemporaryDirectory(const std::string& prefix) {
  const char* temporary = std::getenv("TMPDIR");
  std::string pattern =
      std::string(temporary && *temporary ? temporary : "/tmp") + "/" + prefix + "XXXXXX";
  if (!::mkdtemp(pattern.data())) return {};
  return pattern;
}

class PrivateDirectory {
 public:
  PrivateDirectory() : FPath(MakeTemporaryDirectory("vq-")) {
    if (FPath.empty())
      throw std::system_error(errno, std::generic_category(), "a private directory");
    ::chmod(FPath.c_str(), 0700);
  }
  ~PrivateDirectory() {
    // Whatever a test changed, it must be removable again.
    ::chmod(FPath.c_str(), 0700);
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;

  const std::string& path() const { return FPath; }
  std::string operator/(const std::string& name) const { return FPath + "/" + name; }

 private:
  std::string FPath;
};

}  // namespace testsupport

#pragma once

// Test support: a fresh directory of this user with mode 0700, removed with everything in it.

#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <string>

namespace testsupport {

class PrivateDirectory {
 public:
  PrivateDirectory() : FDir(QDir::tempPath() + "/vq-XXXXXX") { ::chmod(path().c_str(), 0700); }
  ~PrivateDirectory() {
    // Whatever a test changed, it must be removable again.
    ::chmod(path().c_str(), 0700);
  }
  std::string path() const { return FDir.path().toStdString(); }
  std::string operator/(const std::string& name) const { return path() + "/" + name; }

 private:
  QTemporaryDir FDir;
};

}  // namespace testsupport

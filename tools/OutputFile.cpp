#include "tools/OutputFile.h"

#include "tools/PrintableText.h"
#include "tools/ToolError.h"

#include <QFile>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace tool {

namespace {

[[noreturn]] void fail(const std::string& name, const std::string& why) {
  throw ToolError("cannot write " + printableText(name) + ": " + why);
}

// The descriptor of this process that the name stands for: /dev/stdout, /dev/stderr, /dev/fd/N,
// /proc/self/fd/N. Written through the descriptor itself, the data goes where the tool's other
// output goes, after it, rather than from the start of a file the shell opened.
std::optional<int> ownDescriptor(std::string_view name) {
  if (name == "/dev/stdout") return STDOUT_FILENO;
  if (name == "/dev/stderr") return STDERR_FILENO;
  for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (name.substr(0, prefix.size()) != prefix) continue;
    const std::string_view number = name.substr(prefix.size());
    int fd = -1;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), fd);
    if (error == std::errc() && end == number.data() + number.size() && fd >= 0) return fd;
  }
  return std::nullopt;
}

void writeAll(int fd, const std::string& name, const QByteArray& data) {
  const char* next = data.constData();
  qsizetype left = data.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, next, static_cast<std::size_t>(left));
    if (written < 0) {
      if (errno == EINTR) continue;
      fail(name, std::strerror(errno));
    }
    next += written;
    left -= written;
  }
}

}  // namespace

void writeOutputFile(const QString& path, const QByteArray& data) {
  const std::string name = QFile::encodeName(path).toStdString();
  if (const std::optional<int> fd = ownDescriptor(name)) {
    if (::fcntl(*fd, F_GETFL) < 0) fail(name, std::strerror(errno));
    // What went to standard output through stdio comes first.
    std::fflush(nullptr);
    writeAll(*fd, name, data);
    return;
  }
  struct stat target {};
  if (::stat(name.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
    if (S_ISDIR(target.st_mode)) fail(name, "it is a directory");
    // Opened as it is: no new file in its place, nothing to truncate. A FIFO waits for a reader
    // here, as it does for the shell.
    int fd = -1;
    do fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) fail(name, std::strerror(errno));
    try {
      writeAll(fd, name, data);
    } catch (...) {
      ::close(fd);
      throw;
    }
    if (::close(fd) != 0 && errno != EINTR) fail(name, std::strerror(errno));
    return;
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
    fail(name, file.errorString().toStdString());
}

}  // namespace tool

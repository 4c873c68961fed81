#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tool {

// Reads a script line by line, from a file or from standard input, so that commands typed at a
// terminal run as they are entered. A wait for input ends early when the interrupt descriptor
// becomes readable (a termination signal came). A line may be kMaxLineLength bytes long: what
// has no line end by then (/dev/zero, a binary file) is no script.
class ScriptSource {
 public:
  static constexpr std::size_t kMaxLineLength = 8192;

  // Opens FILE, or standard input for "" or "-". Throws ToolError when the file cannot be read.
  ScriptSource(const std::string& path, int interruptFd);
  ~ScriptSource();
  ScriptSource(const ScriptSource&) = delete;
  ScriptSource& operator=(const ScriptSource&) = delete;

  // The next line, without its line end; nullopt at the end of the input or when interrupted.
  // Throws ToolError when reading fails or the line is too long.
  std::optional<std::string> nextLine();

  // Whether the script is a regular file (named, or standard input redirected from one): all of
  // it is there from the start, unlike a pipe's or a terminal's lines, which come as they are
  // written.
  bool isRegularFile() const { return FRegularFile; }

 private:
  int FFd = -1;
  bool FOwnsFd = false;
  bool FRegularFile = false;
  int FInterruptFd = -1;
  std::string FName;  // "standard input" or the file's name, for errors
  std::string FBuffer;
  bool FEnd = false;
  int FLinesRead = 0;
};

}  // namespace tool

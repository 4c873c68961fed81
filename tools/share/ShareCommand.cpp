#include "tools/share/ShareCommand.h"

#include "tools/Output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace tool {

namespace {

constexpr char kServiceProgram[] = "velquon-share";

}  // namespace

int runShareCommand(const Invocation& command, SignalWatcher&) {
  // The panel service is a program of its own: this command is its old name. Its options go on.
  std::vector<std::string> arguments = {kServiceProgram};
  for (const std::string& keymap : command.keymaps) {
    arguments.push_back("--keymap");
    arguments.push_back(keymap);
  }
  if (command.verbose) arguments.push_back("--verbose");
  if (command.trace) arguments.push_back("--trace");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // Beside this program (an installed or a built tree: service/ next to tools/), else on PATH.
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error)
    for (const std::filesystem::path& beside :
         {self.parent_path() / kServiceProgram,
          self.parent_path().parent_path() / "service" / kServiceProgram})
      if (::access(beside.c_str(), X_OK) == 0) ::execv(beside.c_str(), argv.data());
  ::execvp(kServiceProgram, argv.data());
  printError(std::string("velquon share runs the panel service ") + kServiceProgram +
             ", which cannot be started: " + std::strerror(errno));
  return 1;
}

}  // namespace tool

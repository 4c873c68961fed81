// velquon: the panel from a shell. Its commands are in commands/CommandTable.cpp.

#include "qtprogram/SignalWatcher.h"
#include "tools/CommandLine.h"
#include "tools/CommandScreen.h"
#include "tools/InterfaceList.h"
#include "tools/Output.h"
#include "tools/ReportReplay.h"
#include "tools/ScriptRunner.h"
#include "tools/ShowLedListen.h"
#include "tools/StandardStreams.h"
#include "tools/ToolError.h"
#include "tools/remote/RemoteCommand.h"
#include "tools/share/ShareCommand.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string_view>

namespace {

// A command that runs until SIGINT or SIGTERM (or a script, which they end), or until its time
// (--for) is up, which SIGALRM tells.
template <int (*Run)(const tool::Invocation&, SignalWatcher&)>
int untilInterrupted(const tool::Invocation& invocation) {
  SignalWatcher interrupts({SIGINT, SIGTERM, SIGALRM}, {SIGPIPE});
  const tool::CommandScreen screen(invocation);
  return Run(invocation, interrupts);
}

int listInterfaces(const tool::Invocation&) {
  for (const std::string& line : tool::describeInterfaces()) tool::printLine(line);
  return 0;
}

int replay(const tool::Invocation& invocation) {
  return tool::replayReports(invocation.arguments.text(0), invocation.lcdFile);
}

// What each command of the command line does; returns the exit status.
int execute(const tool::Invocation& invocation) {
  if (invocation.version) {
    tool::printLine("velquon " VELQUON_VERSION);
    return 0;
  }
  if (!invocation.command) {
    tool::printText(tool::fullHelp());
    return 0;
  }
  using Action = int (*)(const tool::Invocation&);
  static const std::map<std::string_view, Action> actions = {
      {"list", listInterfaces},
      {"show", untilInterrupted<tool::showPicture>},
      {"play", untilInterrupted<tool::playMotion>},
      {"led", untilInterrupted<tool::switchLed>},
      {"listen", untilInterrupted<tool::listenForKeys>},
      {"run", untilInterrupted<tool::runScript>},
      {"replay", replay},
      {"remote", untilInterrupted<tool::runRemoteCommand>},
      {"share", untilInterrupted<tool::runShareCommand>},
  };
  const auto action = actions.find(invocation.command->name);
  if (action == actions.end())
    throw std::logic_error("the command " + std::string(invocation.command->name) +
                           " has no action");
  return action->second(invocation);
}

// The command's status; a failed write of its output makes it 2, once the command has ended
// (the panel let go of as usual).
int executeAndCheckOutput(const tool::Invocation& invocation) {
  int status = 2;
  try {
    status = execute(invocation);
  } catch (const tool::ToolError& error) {
    tool::printError(error.what());
    status = 2;
  }
  if (tool::outputFailed()) {
    tool::printError("cannot write standard output: " + tool::outputFailure());
    return 2;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Before Qt opens its first descriptor.
  tool::holdStandardStreams();
  // No window and no display: the tool runs over ssh as well. Images need only Qt's Gui module.
  QCoreApplication application(argc, argv);

  tool::Invocation invocation;
  try {
    invocation = tool::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const tool::ToolError& error) {
    tool::printError(error.what());
    std::fputs(tool::shortUsage().c_str(), stderr);
    return 2;
  }
  return executeAndCheckOutput(invocation);
}

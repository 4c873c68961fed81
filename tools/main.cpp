// velquon: the panel from a shell. See CommandLine.cpp for what it does.

#include "CommandLine.h"
#include "InterfaceList.h"
#include "Output.h"
#include "PanelCommands.h"
#include "RemoteCommand.h"
#include "ReportReplay.h"
#include "ScriptRunner.h"
#include "SignalWatcher.h"
#include "StandardStreams.h"
#include "ToolError.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

namespace {

int execute(const tool::Invocation& invocation) {
  using Command = tool::Invocation::Command;
  switch (invocation.command) {
    case Command::Help:
      tool::printText(tool::fullHelp());
      return 0;
    case Command::List:
      for (const std::string& line : tool::describeInterfaces()) tool::printLine(line);
      return 0;
    case Command::Replay:
      return tool::replayReports(invocation.file, invocation.lcdFile);
    case Command::Remote: {
      SignalWatcher interrupts({SIGINT, SIGTERM}, {SIGPIPE});
      return tool::runRemoteCommand(invocation, interrupts);
    }
    case Command::Run:
    case Command::Show:
    case Command::Led:
    case Command::Listen: {
      SignalWatcher interrupts({SIGINT, SIGTERM}, {SIGPIPE});
      return invocation.command == Command::Run ? tool::runScript(invocation, interrupts)
                                                : tool::runPanelCommand(invocation, interrupts);
    }
  }
  return 2;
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

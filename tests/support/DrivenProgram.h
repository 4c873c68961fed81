#pragma once

// Test support: a program of this project or of the system, started with its own environment and
// followed line by line on its standard output: each line is taken once, by the first look for
// a prefix that it starts with.

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>

namespace testsupport {

class DrivenProgram {
 public:
  // With a LogFile, the program's output and error output go there (a server's log, which then
  // never waits for the test to read it) and log() reads it; otherwise its error output goes to
  // the test's own.
  DrivenProgram(const QString& path, const QStringList& arguments,
                const QProcessEnvironment& environment, int timeoutMs,
                const QString& logFile = QString())
      : FTimeoutMs(timeoutMs), FLogFile(logFile.toStdString()) {
    FProcess.setProcessEnvironment(environment);
    if (logFile.isEmpty()) {
      FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    } else {
      FProcess.setProcessChannelMode(QProcess::MergedChannels);
      FProcess.setStandardOutputFile(logFile);
    }
    FProcess.start(path, arguments);
    EXPECT_TRUE(FProcess.waitForStarted(timeoutMs)) << path.toStdString();
  }
  ~DrivenProgram() { stop(); }
  DrivenProgram(const DrivenProgram&) = delete;
  DrivenProgram& operator=(const DrivenProgram&) = delete;

  // Asks the program to end (closed input, then SIGTERM) and waits for it; kills it if it hangs.
  void stop() {
    if (FProcess.state() == QProcess::NotRunning) return;
    FProcess.closeWriteChannel();
    FProcess.terminate();
    if (!FProcess.waitForFinished(FTimeoutMs)) FProcess.kill();
    FProcess.waitForFinished(FTimeoutMs);
    readLines();
  }
  qint64 pid() const { return FProcess.processId(); }
  bool waitForExit() { return FProcess.waitForFinished(FTimeoutMs); }
  bool running() {
    readLines();  // notices an exit too
    return FProcess.state() != QProcess::NotRunning;
  }
  int exitCode() const {
    return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
  }

  void send(const std::string& line) {
    FProcess.write(QByteArray::fromStdString(line + "\n"));
    FProcess.waitForBytesWritten(FTimeoutMs);
  }
  // The first line not taken yet that starts with Prefix; empty when none came in time.
  std::string next(const std::string& prefix, int timeoutMs = -1) {
    QElapsedTimer timer;
    timer.start();
    const int limit = timeoutMs < 0 ? FTimeoutMs : timeoutMs;
    for (;;) {
      readLines();
      for (auto line = FLines.begin(); line != FLines.end(); ++line) {
        if (line->rfind(prefix, 0) != 0) continue;
        std::string found = *line;
        FLines.erase(line);
        return found;
      }
      const qint64 left = limit - timer.elapsed();
      if (left <= 0 || FProcess.state() == QProcess::NotRunning) return {};
      FProcess.waitForReadyRead(static_cast<int>(std::min<qint64>(left, 100)));
    }
  }
  // Drops the lines that start with Prefix and have come so far.
  void discard(const std::string& prefix) {
    readLines();
    std::erase_if(FLines, [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
  }
  // Sends the command and returns the answer that starts with Prefix.
  std::string ask(const std::string& command, const std::string& prefix) {
    send(command);
    return next(prefix);
  }
  // Everything the program wrote so far, one line each.
  const std::string& log() {
    readLines();
    if (!FLogFile.empty()) {
      std::ifstream file(FLogFile);
      FLog.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return FLog;
  }

 private:
  void readLines() {
    // Without an event loop, output reaches the process object only within a wait.
    if (FProcess.state() != QProcess::NotRunning) FProcess.waitForReadyRead(0);
    while (FProcess.canReadLine()) {
      FLines.push_back(FProcess.readLine().trimmed().toStdString());
      FLog += FLines.back() + "\n";
    }
  }

  int FTimeoutMs;
  std::string FLogFile;
  QProcess FProcess;
  std::deque<std::string> FLines;
  std::string FLog;
};

}  // namespace testsupport

#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

#include <optional>

// The command line of a program with a window (velquon-demo, velquon-panel), read before the
// window system is needed: --help (-h) and --version (-v) print to standard output and end the
// program with status 0, an unknown option, a missing value or a stray argument is told on
// standard error and ends it with status 2, before any window opens or a panel is touched. Qt's
// own options for windowed programs (-platform NAME, -style NAME, -reverse, ...) pass, for
// QApplication to take.
class WindowProgramOptions {
 public:
  WindowProgramOptions(const QString& name, const QString& version, const QString& description);

  void addOption(const QCommandLineOption& option) { FParser.addOption(option); }

  // Reads argv before the application object exists. Returns the program's exit status when it
  // is to end here (after printing what was asked for, or the error), nullopt when it goes on.
  std::optional<int> check(int argc, char** argv);

  // Reads the arguments that QApplication left (after check() let them pass).
  void parse(const QStringList& arguments) { FParser.parse(arguments); }
  bool isSet(const QCommandLineOption& option) const { return FParser.isSet(option); }
  QString value(const QCommandLineOption& option) const { return FParser.value(option); }

 private:
  QString FName;
  QString FVersion;
  QCommandLineParser FParser;
  QCommandLineOption FHelp;
  QCommandLineOption FVersionOption;
};

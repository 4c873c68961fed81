/*
 * Checks a windowed program's command line with a parser that also knows Qt's own options, so that
 * these are neither refused as unknown nor shown in the help. The constructor registers them with
 * help and version; the program's own options must be added before check(), which parses argv and
 * picks an exit status or lets the program go on. A later parse() uses the same parser, and its
 * results replace those of check().
 */
#include "qtprogram/WindowProgramOptions.h"

#include <QStringList>

#include <cstdio>

namespace {

// Qt's options for every windowed program (QGuiApplication and QApplication take them out of
// the arguments): those with a value, then those without.
const char* const kQtValueOptions[] = {"platform",
                                       "platformpluginpath",
                                       "platformtheme",
                                       "plugin",
                                       "qwindowgeometry",
                                       "geometry",
                                       "qwindowicon",
                                       "icon",
                                       "qwindowtitle",
                                       "title",
                                       "session",
                                       "display",
                                       "name",
                                       "style",
                                       "stylesheet"};
const char* const kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

}  // namespace

WindowProgramOptions::WindowProgramOptions(const QString& name, const QString& version,
                                           const QString& description)
    : FName(name),
      FVersion(version),
      FHelp(QStringList{QStringLiteral("h"), QStringLiteral("help")},
            QStringLiteral("Print this help and exit.")),
      FVersionOption(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                     QStringLiteral("Print the program's name and version and exit.")) {
  FParser.setApplicationDescription(description);
  // Qt's options are single-dash words: "-platform offscreen".
  FParser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  // In this mode "-h" still works, but "-hv" is looked up as one option named hv.
  FParser.addOption(FHelp);
  FParser.addOption(FVersionOption);
  for (const char* name : kQtValueOptions) {
    // The value name makes the parser expect a value: without it, "offscreen" in "-platform
    // offscreen" would count as a stray argument and check() would refuse it.
    QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    FParser.addOption(option);
  }
  for (const char* name : kQtFlags) {
    QCommandLineOption option(QString::fromLatin1(name));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    FParser.addOption(option);
  }
}

std::optional<int> WindowProgramOptions::check(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
  // The parser expects the program's name as the first entry, even where argc is 0.
  if (arguments.isEmpty()) arguments.append(FName);
  const auto fail = [this](const QString& why) {
    std::fprintf(stderr, "%s: %s\nSee %s --help.\n", qPrintable(FName), qPrintable(why),
                 qPrintable(FName));
    return 2;
  };
  // Errors win over help: "--help --nonsense" returns 2 and prints no help.
  if (!FParser.parse(arguments)) return fail(FParser.errorText());
  if (FParser.isSet(FHelp)) {
    // The usage line names the program as it was called; no application object exists yet.
    QString help = FParser.helpText();
    // helpText() writes this placeholder where it has no application object to ask for the name.
    help.replace(QStringLiteral("<executable_name>"), FName);
    std::fputs(qPrintable(help), stdout);
    return 0;
  }
  if (FParser.isSet(FVersionOption)) {
    std::printf("%s %s\n", qPrintable(FName), qPrintable(FVersion));
    return 0;
  }
  // The program's name is not among these: for "prog a b" the message names a.
  if (!FParser.positionalArguments().isEmpty())
    return fail(QStringLiteral("takes no arguments, not \"%1\"")
                    .arg(FParser.positionalArguments().constFirst()));
  return std::nullopt;
}

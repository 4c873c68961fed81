// The manual page velquon(1) as Debian's man shows it: each command, option and script command of
// the command table in its section, with its synopsis and its whole help text, and no complaint
// from groff.

#include "tools/commands/CommandTable.h"
#include "tools/commands/HelpBlocks.h"
#include "tools/commands/Synopsis.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tool;

// The text with every run of blanks and line ends as one blank, as man fills and justifies it.
QString Filled(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).simplified();
}

// The part of the page from one heading to the next.
QString Section(const QString& page, const QString& from, const QString& to) {
  const qsizetype begin = page.indexOf(from);
  const qsizetype end = page.indexOf(to, begin + 1);
  if (begin < 0 || end < 0) return {};
  return page.mid(begin, end - begin);
}

// What an entry of a list shows: its heading, then each block of its help.
std::vector<std::string> EntryTexts(const Synopsis& heading, std::string_view help) {
  std::vector<std::string> texts = {plainText(heading)};
  for (const HelpBlock& block : helpBlocks(help)) {
    if (!block.tag.empty()) texts.emplace_back(block.tag);
    texts.emplace_back(block.text);
  }
  return texts;
}

TEST(ToolManPageTest, ShowsEveryCommandOfTheTableInItsSection) {
  QProcess man;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("LC_ALL", "C");       // ASCII: "-" and "\-" both print as "-"
  environment.insert("MANWIDTH", "1000");  // no paragraph is broken, so no word is hyphenated
  man.setProcessEnvironment(environment);
  man.start("man", {"--warnings=all", "-l", VELQUON_MAN_PAGE});
  ASSERT_TRUE(man.waitForFinished(60000)) << man.errorString().toStdString();
  ASSERT_EQ(man.exitCode(), 0);
  EXPECT_EQ(man.readAllStandardError().toStdString(), "");
  const QString page = QString::fromUtf8(man.readAllStandardOutput()).simplified();

  const QString synopsis = Section(page, "SYNOPSIS", "DESCRIPTION");
  const QString commands = Section(page, "COMMANDS", "OPTIONS");
  const QString options = Section(page, "OPTIONS", "SCRIPTS");
  const QString scripts = Section(page, "SCRIPTS", "With --virtual only:");
  const QString virtualScripts = Section(page, "With --virtual only:", "EXIT STATUS");
  const auto expectIn = [](const QString& section, const std::vector<std::string>& texts,
                           std::string_view what) {
    for (const std::string& text : texts)
      EXPECT_TRUE(section.contains(Filled(text))) << what << ": " << text;
  };

  for (const CommandEntry& command : commandTable()) {
    if (command.usedIn(kCommandLine)) {
      expectIn(
          synopsis,
          {"velquon " + plainText(commandSynopsis(command, kCommandLine, SynopsisForm::Usage))},
          command.name);
      expectIn(
          commands,
          EntryTexts(commandSynopsis(command, kCommandLine, SynopsisForm::Heading), command.help),
          command.name);
    }
    if (command.usedIn(kScript))
      expectIn(
          command.usedIn(kVirtualOnly) ? virtualScripts : scripts,
          EntryTexts(commandSynopsis(command, kScript, SynopsisForm::Heading), command.scriptHelp),
          command.name);
  }
  for (const OptionEntry& option : optionTable())
    expectIn(options, EntryTexts(optionHeading(option), option.help), option.name);
}

}  // namespace

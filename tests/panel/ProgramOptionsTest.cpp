// The options every program takes alike: --help and --version print and end with status 0, a
// bad option or argument ends with status 2, all without a window system (no display, no Qt
// platform), so without opening a window or touching a panel.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Runs each program as a child process, once for each row of a table, and compares its exit status
// and both of its output streams with what the row expects. The test body holds no knowledge of
// any single program, so a new option or program needs just another row. A row passes only if the
// child started, ended by itself within the time limit and wrote to the expected stream alone.
struct OptionCase {
  const char* Name;
  const char* Program;  // its path
  // Handed over as a list without a shell, so an argument needs no quoting.
  QStringList Arguments;
  int ExitCode;
  QString OutStart;  // how standard output begins
  QString ErrStart;  // how standard error begins
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OptionCase; failures then show the name instead of the raw bytes.
void PrintTo(const OptionCase& c, std::ostream* os) {
  *os << c.Name;
}

class ProgramOptionsTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(ProgramOptionsTest, AnswersWithoutAWindowSystem) {
  const OptionCase& c = GetParam();
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Taken out of a copy, so the test's own environment stays as it is. An inherited
  // QT_QPA_PLATFORM such as offscreen would let a program open its window unnoticed.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    environment.remove(name);
  QProcess program;
  // Must come before start(), as the child gets its environment when it is launched.
  program.setProcessEnvironment(environment);
  program.start(c.Program, c.Arguments);
  ASSERT_TRUE(program.waitForStarted()) << program.errorString().toStdString();
  // The child reads end of file on standard input instead of waiting for input.
  program.closeWriteChannel();
  // A safety net: the program answers at once; a window it opened would keep it running.
  if (!program.waitForFinished(60000)) {
    program.kill();
    // Waits for the killed child, so that the QProcess is not destroyed while it still runs.
    program.waitForFinished();
    FAIL() << c.Program << " did not end: it went on to open its window";
  }
  const QString out = QString::fromUtf8(program.readAllStandardOutput());
  const QString err = QString::fromUtf8(program.readAllStandardError());
  // The exit code means something only after a normal exit, so a crash is reported separately.
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err.toStdString();
  EXPECT_EQ(program.exitCode(), c.ExitCode) << err.toStdString();
  // Empty: nothing at all.
  const auto begins = [](const QString& text, const QString& start) {
    // Every text starts with an empty string, so without the first branch a row with "" would
    // accept any output.
    return start.isEmpty() ? text.isEmpty() : text.startsWith(start);
  };
  EXPECT_TRUE(begins(out, c.OutStart)) << out.toStdString();
  EXPECT_TRUE(begins(err, c.ErrStart)) << err.toStdString();
}

// Adjacent literals are joined, so VELQUON_VERSION must be a string literal. The closing newline
// makes the prefix cover the whole version: "1.2\n" does not match "1.2.1\n".
const QString kVersion = QStringLiteral(" " VELQUON_VERSION "\n");

// The lambda's names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramOptionsTest,
    ::testing::Values(
        OptionCase{"DemoHelp", VELQUON_DEMO, {"--help"}, 0, "Usage: velquon-demo [options]\n", ""},
        OptionCase{"DemoShortHelp", VELQUON_DEMO, {"-h"}, 0, "Usage: velquon-demo [options]\n", ""},
        OptionCase{"DemoVersion", VELQUON_DEMO, {"--version"}, 0, "velquon-demo" + kVersion, ""},
        OptionCase{"DemoShortVersion", VELQUON_DEMO, {"-v"}, 0, "velquon-demo" + kVersion, ""},
        OptionCase{"DemoUnknownOption",
                   VELQUON_DEMO,
                   {"--frobnicate"},
                   2,
                   "",
                   "velquon-demo: Unknown option 'frobnicate'.\nSee velquon-demo --help.\n"},
        OptionCase{"DemoArgument",
                   VELQUON_DEMO,
                   {"picture.png"},
                   2,
                   "",
                   "velquon-demo: takes no arguments, not \"picture.png\""},
        OptionCase{"DemoQtOptionPasses",
                   VELQUON_DEMO,
                   {"-platform", "offscreen", "--version"},
                   0,
                   "velquon-demo" + kVersion,
                   ""},
        OptionCase{
            "PanelHelp", VELQUON_PANEL, {"--help"}, 0, "Usage: velquon-panel [options]\n", ""},
        OptionCase{"PanelVersion", VELQUON_PANEL, {"--version"}, 0, "velquon-panel" + kVersion, ""},
        OptionCase{"PanelShortVersion", VELQUON_PANEL, {"-v"}, 0, "velquon-panel" + kVersion, ""},
        OptionCase{"PanelUnknownOption",
                   VELQUON_PANEL,
                   {"--frobnicate"},
                   2,
                   "",
                   "velquon-panel: Unknown option 'frobnicate'.\nSee velquon-panel --help.\n"},
        OptionCase{"PanelMissingValue",
                   VELQUON_PANEL,
                   {"--beside"},
                   2,
                   "",
                   "velquon-panel: Missing value after '--beside'."},
        OptionCase{"ToolVersion", VELQUON_TOOL, {"--version"}, 0, "velquon" + kVersion, ""},
        OptionCase{"ToolShortVersion", VELQUON_TOOL, {"-v"}, 0, "velquon" + kVersion, ""},
        OptionCase{"ToolUnknownOption",
                   VELQUON_TOOL,
                   {"--frobnicate"},
                   2,
                   "",
                   "velquon: unknown option --frobnicate\nUsage: "}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace

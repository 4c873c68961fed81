// velquon's commands besides run: help and usage, list, replay, and show, led and listen until a
// signal ends them.

#include "tests/tools/ToolRunner.h"
#include "tests/tools/TraceShapes.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

using namespace tooltest;

namespace {

// Each part is looked for as a substring of the whole help, joined with line ends, so a synopsis
// that the help breaks over two lines fails here even if its words are right. The checks are
// EXPECTs in a loop, so one run reports all the missing parts.
TEST_F(ToolTest, HelpNamesEveryCommandAndTheFailedWriteMark) {
  const ToolResult result = Run({"--help"});
  ASSERT_EQ(result.ExitCode, 0);
  const QString help = result.Out.join('\n');
  for (const char* part : {"velquon list",
                           "velquon show FILE",
                           "velquon led N on|off",
                           "velquon listen",
                           "velquon run [--virtual[=empty]] [--trace] [--priority "
                           "background|info|foreground|alert] [--name TEXT] [--for SECONDS] "
                           "[FILE]",
                           "velquon replay LOG --lcd FILE",
                           "show FILE",
                           "rotate on|off",
                           "ledbits MASK on|off",
                           "wait MS",
                           "save FILE",
                           "echo TEXT",
                           "plug VVVV:PPPP [LEN]",
                           "unplug [N]",
                           "receive HH HH ...",
                           "lcd FILE",
                           "leds",
                           "key press|hold|release address=A command=C toggle=0|1",
                           ">! 02 C2 70 EF 00 00 00 00",
                           "velquon --version"})
    EXPECT_TRUE(help.contains(part)) << part;
  EXPECT_EQ(result.Err, "");
}

TEST_F(ToolTest, VersionPrintsTheNameAndVersion) {
  for (const char* option : {"--version", "-v"}) {
    const ToolResult result = Run({option});
    EXPECT_EQ(result.ExitCode, 0) << option;
    // The two adjacent literals are joined by the compiler, so the build has to define
    // VELQUON_VERSION as a string literal, quotes included.
    EXPECT_EQ(result.Out, QStringList{"velquon " VELQUON_VERSION}) << option;
    EXPECT_EQ(result.Err, "") << option;
  }
}

// The fields of a line of velquon list, by their names: "panel" of "panel=yes".
QStringList FieldNames(const QString& line) {
  // Words without "=" are dropped, so the device's ID or free text in a line does not count as a
  // field. The order of the fields is kept, and a repeated name stays repeated.
  QStringList names;
  for (const QString& word : line.split(' ', Qt::SkipEmptyParts))
    if (word.contains('=')) names.append(word.section('=', 0, 0));
  return names;
}

// Ties the help's description of a list line to what list really prints: both lines are reduced to
// their field names and compared in order. A field added, renamed or moved in one place but not in
// the other fails the test.
TEST_F(ToolTest, ListPrintsTheFieldsItsHelpNames) {
  const ToolResult help = Run({"--help"});
  // Searching a QStringList with an expression needs a match of the whole line. Only blanks may
  // stand before VVVV:PPPP, so the help's line for the script command plug is not taken for the
  // format line.
  const qsizetype format = help.Out.indexOf(QRegularExpression(" +VVVV:PPPP .*"));
  ASSERT_GE(format, 0) << help.Out.join('\n');
  const ToolResult listed = Run({"run", "--virtual"}, "list\n");
  ASSERT_EQ(listed.ExitCode, 0) << listed.Err;
  // A plain --virtual starts with one interface plugged in. The size has to be asserted before
  // Out[0] is read.
  ASSERT_EQ(listed.Out.size(), 1);
  EXPECT_EQ(FieldNames(listed.Out[0]), FieldNames(help.Out[format])) << listed.Out[0] << "\n"
                                                                     << help.Out[format];
}

struct Usage {
  const char* Name;
  QStringList Arguments;
};
// GoogleTest finds PrintTo through the parameter's namespace and uses it in its messages. Without
// it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const Usage& c, std::ostream* os) {
  *os << c.Name;
}

class UsageTest : public ToolTest, public ::testing::WithParamInterface<Usage> {};

// Status 2 stands for bad usage, as against 1 for a panel that is not found. The complaint and the
// short usage both go to standard error and standard output stays empty, so a pipe behind the tool
// gets no usage text as data.
TEST_P(UsageTest, BadUsageGivesTheShortUsageAndStatus2) {
  const ToolResult result = Run(GetParam().Arguments);
  EXPECT_EQ(result.ExitCode, 2);
  EXPECT_TRUE(result.Err.startsWith("velquon: ")) << result.Err;
  EXPECT_TRUE(result.Err.contains("\nUsage: velquon list\n")) << result.Err;
  EXPECT_FALSE(result.Err.contains("Script commands")) << "the short usage only";
  EXPECT_EQ(result.Out, QStringList{});
}

// Several cases use words that are valid elsewhere: --trace belongs to run but not to list, and
// rotate exists in scripts but not as a command. They fail if the parser accepts a name without
// looking at where it may be used. LED 9 is above the highest number, 5.
INSTANTIATE_TEST_SUITE_P(
    Arguments, UsageTest,
    ::testing::Values(
        Usage{"NoCommand", {}}, Usage{"UnknownCommand", {"frobnicate"}},
        Usage{"LedNumber", {"led", "9", "on"}}, Usage{"LedMissingState", {"led", "1"}},
        Usage{"ShowWithoutFile", {"show"}}, Usage{"VirtualValue", {"run", "--virtual=full"}},
        Usage{"TwoScripts", {"run", "a", "b"}}, Usage{"ReplayWithoutLcd", {"replay", "log.txt"}},
        Usage{"ListTakesNoTrace", {"list", "--trace"}},
        Usage{"OptionOfAnotherCommand", {"led", "1", "on", "--keymap", "keys.toml"}},
        Usage{"ScriptOnlyCommand", {"rotate", "on"}}, Usage{"UnknownOption", {"listen", "--frob"}},
        Usage{"UnknownDithering", {"show", "--dither", "floyd", "a.png"}},
        Usage{"DitherWithoutValue", {"show", "a.png", "--dither"}},
        Usage{"ListenTakesNoDithering", {"listen", "--dither=fs"}}),
    CaseName);

// An argument is read alike on the command line and in a script: a bad one is refused in the
// same words.
struct SameError {
  const char* Name;
  QStringList Arguments;
  QString ScriptLine;
  QString Error;
};
void PrintTo(const SameError& c, std::ostream* os) {
  *os << c.Name;
}

class SameErrorTest : public ToolTest, public ::testing::WithParamInterface<SameError> {};

TEST_P(SameErrorTest, OnTheCommandLineAndInAScript) {
  const ToolResult commandLine = Run(GetParam().Arguments);
  EXPECT_EQ(commandLine.ExitCode, 2);
  EXPECT_TRUE(commandLine.Err.startsWith("velquon: " + GetParam().Error + "\nUsage: "))
      << commandLine.Err;
  const ToolResult script = Run({"run", "--virtual"}, (GetParam().ScriptLine + "\n").toUtf8());
  EXPECT_EQ(script.ExitCode, 2);
  EXPECT_EQ(script.Err, "velquon: line 1: " + GetParam().Error + "\n");
}

// LED 0 lies just below the range 1 to 5. The other case takes 5, the upper end, so the number is
// accepted and the error must come from the word "dim".
INSTANTIATE_TEST_SUITE_P(Arguments, SameErrorTest,
                         ::testing::Values(SameError{"LedNumber",
                                                     {"led", "0", "on", "--virtual"},
                                                     "led 0 on",
                                                     "led: LED number must be 1 to 5, not \"0\""},
                                           SameError{"OnOff",
                                                     {"led", "5", "dim", "--virtual"},
                                                     "led 5 dim",
                                                     "led: expected on or off, not \"dim\""}),
                         CaseName);

// The status and the empty standard error are checked before the skip, so they are tested on
// machines with USB too. GTEST_SKIP returns from the test, and the exact text is compared only
// where /sys/bus/usb does not exist.
TEST_F(ToolTest, ListOnThisMachine) {
  const ToolResult result = Run({"list"});
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Err, "");
  if (QFileInfo::exists("/sys/bus/usb"))
    GTEST_SKIP() << "this machine has USB: what list finds depends on what is plugged in";
  EXPECT_EQ(result.Out, QStringList{"no HID interface found: this system has no USB "
                                    "(/sys/bus/usb does not exist)"});
}

// --virtual=empty starts with no interface plugged in. Both commands would otherwise run until a
// signal, so this also shows that they give up at once instead of waiting for a panel to appear.
TEST_F(ToolTest, NoPanelAtTheStartEndsWithStatus1) {
  for (const QStringList& arguments : {QStringList{"listen", "--virtual=empty"},
                                       QStringList{"led", "1", "on", "--virtual=empty"}}) {
    const ToolResult result = Run(arguments);
    EXPECT_EQ(result.ExitCode, 1) << arguments.join(' ').toStdString();
    EXPECT_EQ(result.Err, "velquon: no panel found (velquon list shows the HID interfaces)\n");
    EXPECT_EQ(result.Out, QStringList{});
  }
}

// Runs on the real backend and expects that no panel is attached to the machine. Only the start of
// the message is fixed, because what follows depends on the system.
TEST_F(ToolTest, NoPanelOnThisMachine) {
  const ToolResult result = Run({"listen"});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_TRUE(result.Err.startsWith("velquon: no panel found")) << result.Err.toStdString();
  if (!QFileInfo::exists("/sys/bus/usb")) {
    EXPECT_TRUE(result.Err.contains("this system has no USB")) << result.Err.toStdString();
  }
}

// With --trace a report sent to the panel would appear on standard output. The empty output is
// therefore the proof that the picture is read before anything is written to the panel.
TEST_F(ToolTest, UnreadablePictureEndsBeforeThePanelIsTouched) {
  const ToolResult result = Run({"show", "missing.pbm", "--virtual", "--trace"});
  EXPECT_EQ(result.ExitCode, 2);
  EXPECT_EQ(result.Err, "velquon: cannot read the picture missing.pbm: no such file\n");
  EXPECT_EQ(result.Out, QStringList{});
}

TEST_F(ToolTest, UnreadablePictureSaysWhy) {
  ASSERT_TRUE(Picture(128, 64, {{1, 1}}).save(Path("locked.png")));
  // Mode 0 takes the read permission away from the owner as well, so the file exists but cannot be
  // opened. That must give the system's reason and not "no such file".
  ASSERT_EQ(::chmod(QFile::encodeName(Path("locked.png")).constData(), 0), 0);
  QString program = VELQUON_TOOL_PATH;
  QStringList arguments = {"show", "locked.png", "--virtual"};
  if (::geteuid() == 0) {
    // Root reads any file: the tool runs as nobody, who may enter the scratch directory.
    ASSERT_EQ(::chmod(QFile::encodeName(Dir.path()).constData(), 0755), 0);
    // The tool's path has to go into the arguments before program is overwritten with setpriv
    // below. In the other order setpriv would be told to run itself.
    arguments =
        QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", program} + arguments;
    program = "setpriv";
  }
  const ToolResult result = RunProgram(program, arguments);
  EXPECT_EQ(result.ExitCode, 2);
  EXPECT_EQ(result.Err, "velquon: cannot read the picture locked.png: Permission denied\n");
}

// Runs velquon until its standard error says it is ready, sends the signal and waits for it to
// end.
class SignalTest : public ToolTest {
 protected:
  // Watches standard output for run, whose script echoes the ready text, and standard error for
  // the other commands, which announce themselves there. The callers choose a text that appears
  // only once the state to be interrupted has been reached; a signal sent earlier would test the
  // start instead.
  ToolResult RunUntilSignal(const QStringList& arguments, const QString& ready, int signalNumber,
                            const QByteArray& input = {}) {
    QProcess process;
    Start(process, arguments);
    // The write channel is not closed here, so the script does not meet the end of its input
    // before the signal is sent.
    if (!input.isEmpty()) process.write(input);
    QByteArray seen;
    QElapsedTimer timer;
    timer.start();
    // The search runs over all bytes gathered so far, so a ready text that arrives in two pieces
    // is still found. The loop also ends when the process does or after 60 seconds; the short wait
    // inside it lets these conditions be looked at again.
    while (!seen.contains(ready.toUtf8()) && timer.elapsed() < 60000 &&
           process.state() == QProcess::Running) {
      process.waitForReadyRead(100);
      seen += arguments.contains("run") ? process.readAllStandardOutput()
                                        : process.readAllStandardError();
    }
    // An EXPECT, not an ASSERT: the function returns a value, which ASSERT does not allow, and a
    // tool that never got ready still has to be signalled and collected.
    EXPECT_TRUE(seen.contains(ready.toUtf8())) << "never ready: " << seen.toStdString();
    ::kill(static_cast<pid_t>(process.processId()), signalNumber);
    ToolResult result = Finish(process);
    // The loop has already taken these bytes out of the process, so they are put back in front of
    // the later output. What was read from standard error for the other commands is not put back
    // into the result.
    if (arguments.contains("run"))
      result.Out = QString::fromUtf8(seen).split('\n', Qt::SkipEmptyParts) + result.Out;
    return result;
  }
};

TEST_F(SignalTest, ShowKeepsThePictureUntilInterruptedThenShutsDown) {
  ASSERT_TRUE(Picture(128, 64, {{70, 13}}).save(Path("dot.pbm")));
  const ToolResult result =
      RunUntilSignal({"show", "dot.pbm", "--virtual", "--trace"}, "showing dot.pbm", SIGINT);
  EXPECT_EQ(result.ExitCode, 0) << result.Err.toStdString();
  const QStringList& out = result.Out;
  // Attachment and white frame, the forced notification, then the picture.
  int refresh = 0;
  // The trace is checked from a moving offset: four lines of start, then a white refresh whose
  // number of lines comes back in refresh, then five lines made of the three mode reports and two
  // for the dot. The offsets that follow depend on these sizes, so a changed start sequence has to
  // be changed here too.
  ASSERT_TRUE(IsWhiteRefresh(out, 4, refresh));
  // The dot at column 70, row 13 shows in the bytes: 46 hex is 70, and 20 hex is bit 5, since row
  // 13 is 8 + 5.
  EXPECT_EQ(out.mid(4 + refresh, 5),
            (kModeReports + QStringList{"> 05 03 C0 46 B9 00 00 00", "> 05 81 20 00 00 00 00 00"}));
  // The shutdown clears the dot again.
  const int shutdown = 4 + refresh + 5;
  int clearing = 0;
  ASSERT_TRUE(IsWhiteRefresh(out, shutdown, clearing));
  // mid without a length takes all that is left, so nothing may follow the two reports that switch
  // things off. No LED report is expected here, as show lit none.
  EXPECT_EQ(out.mid(shutdown + clearing), (QStringList{kIicOff, kLcdOff}));
}

TEST_F(SignalTest, LedStaysOnUntilTerminatedThenAllLedsGoOff) {
  const ToolResult result =
      RunUntilSignal({"led", "3", "on", "--virtual", "--trace"}, "LED 3 on", SIGTERM);
  EXPECT_EQ(result.ExitCode, 0) << result.Err.toStdString();
  const QStringList& out = result.Out;
  int refresh = 0;
  ASSERT_TRUE(IsWhiteRefresh(out, 4, refresh));
  // EB hex differs from EF hex, the value with all LEDs off, in bit 2 alone. LED 3 is thus lit by
  // clearing bit 3 - 1, and the shutdown sets it again.
  EXPECT_EQ(out.mid(4 + refresh, 4), (kModeReports + QStringList{Expander(0xEB)}));
  // The size is asserted first because the start index below would be negative for a shorter
  // output.
  ASSERT_GE(out.size(), 3);
  EXPECT_EQ(out.mid(out.size() - 3), (QStringList{Expander(0xEF), kIicOff, kLcdOff}));
}

TEST_F(SignalTest, ListenEndsOnInterrupt) {
  const ToolResult result =
      RunUntilSignal({"listen", "--virtual"}, "listening for remote-control keys", SIGINT);
  EXPECT_EQ(result.ExitCode, 0) << result.Err.toStdString();
  EXPECT_EQ(result.Out, QStringList{});
}

// A script cut short reports 128 plus the signal number, here 128 + 2 = 130. show, led and listen
// end with 0 on the same kind of signal, because a signal is their normal end.
TEST_F(SignalTest, InterruptedScriptShutsDownAndExits130) {
  // Standard input stays open: the script waits for its next line when the signal comes.
  const ToolResult result =
      RunUntilSignal({"run", "--virtual", "--trace"}, "ready\n", SIGINT, "echo ready\n");
  EXPECT_EQ(result.ExitCode, 130);
  EXPECT_EQ(result.Err, "velquon: interrupted\n");
  ASSERT_GE(result.Out.size(), 2);
  EXPECT_EQ(result.Out.mid(result.Out.size() - 2), (QStringList{kIicOff, kLcdOff}));
}

// The script asks for a wait of ten minutes, so finishing in under a minute proves that the signal
// broke the wait. The status is 128 + 15 = 143, and the echo after the wait must not run.
TEST_F(SignalTest, TerminatedWaitEndsAtOnce) {
  QElapsedTimer timer;
  timer.start();
  const ToolResult result = RunUntilSignal({"run", "--virtual"}, "waiting\n", SIGTERM,
                                           "echo waiting\nwait 600000\necho not reached\n");
  EXPECT_EQ(result.ExitCode, 143);
  EXPECT_EQ(result.Out, QStringList{"waiting"});
  EXPECT_LT(timer.elapsed(), 60000);
}

TEST_F(ToolTest, ClosedOutputEndsTheScript) {
  // A script that keeps printing; head takes the first line and goes.
  QString script;
  // A hundred rounds of 100 ms give about ten seconds of printing, ample time for head to leave.
  // The last wait is longer than the two minutes allowed below, so a tool that did not notice the
  // closed pipe would fail the test by running on.
  for (int i = 0; i < 100; ++i) script += "wait 100\necho tick\n";
  WriteFile("ticks.txt", (script + "wait 600000\n").toUtf8());
  QProcess shell;
  shell.setWorkingDirectory(Dir.path());
  // With bash -c the argument after the script becomes $0, which spares quoting the tool's path
  // inside it. PIPESTATUS[0] is the tool's own status; the plain status of the pipeline would be
  // that of head.
  shell.start("bash", {"-c", "\"$0\" run --virtual ticks.txt | head -n 1; exit ${PIPESTATUS[0]}",
                       VELQUON_TOOL_PATH});
  ASSERT_TRUE(shell.waitForFinished(120000));
  // SIGPIPE is 13, so the status is 141. The message on standard error shows that the tool ended
  // in an orderly way and was not simply killed by the signal.
  EXPECT_EQ(shell.exitCode(), 128 + SIGPIPE);
  EXPECT_EQ(shell.readAllStandardOutput(), "tick\n");
  EXPECT_EQ(shell.readAllStandardError(), "velquon: standard output was closed\n");
}

// Standard streams closed or full: nothing hangs, nothing is lost without a word.
struct StreamCase {
  const char* Name;
  const char* Shell;  // velquon is $0; the script comes on standard input unless closed
  QString Error;
};
void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.Name;
}

class StreamTest : public ToolTest, public ::testing::WithParamInterface<StreamCase> {};

// The script arrives on standard input in all cases, but those that run led or --help do not need
// it.
TEST_P(StreamTest, EndsWithStatus2AndSaysWhy) {
  const ToolResult result = RunShell(GetParam().Shell, "echo one\necho two\n");
  EXPECT_EQ(result.ExitCode, 2);
  EXPECT_EQ(result.Err, GetParam().Error + "\n");
}

// "<&-" and ">&-" start the tool with the stream closed, while /dev/full opens normally and fails
// each write with "No space left on device". The led case would otherwise stay until a signal, so
// there the failed write must also end the command.
INSTANTIATE_TEST_SUITE_P(
    Streams, StreamTest,
    ::testing::Values(
        StreamCase{"ClosedInputAsScript", "\"$0\" run --virtual - <&-",
                   "velquon: cannot read the script from standard input: it is closed"},
        StreamCase{"ClosedOutputWithTrace", "\"$0\" run --virtual --trace >&-",
                   "velquon: cannot write standard output: it is closed"},
        StreamCase{"FullOutput", "\"$0\" run --virtual --trace >/dev/full",
                   "velquon: cannot write standard output: No space left on device"},
        StreamCase{"FullOutputOfAShowTrace", "\"$0\" led 1 on --virtual --trace >/dev/full",
                   "velquon: cannot write standard output: No space left on device"},
        StreamCase{"HelpIntoAFullDisk", "\"$0\" --help >/dev/full",
                   "velquon: cannot write standard output: No space left on device"}),
    CaseName);

// Files written into what is not a regular file: the FIFO stays a FIFO and its reader gets the
// picture; standard output gets it in order with the rest.
struct TargetCase {
  // One way of writing a picture to the path "fifo". Input is the script for run and stays empty
  // for replay, which reads dot.log instead.
  const char* Name;
  QStringList Arguments;
  QByteArray Input;
};
void PrintTo(const TargetCase& c, std::ostream* os) {
  *os << c.Name;
}

class FifoTargetTest : public ToolTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(FifoTargetTest, IsWrittenAndStaysAFifo) {
  const QByteArray fifo = QFile::encodeName(Path("fifo"));
  ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
  // Only the replay case reads this log. It is written for the others too, so that one test body
  // serves all of them.
  WriteFile("dot.log", "05 81 20 00 00 00 00 00\n");
  // The reader is there before the tool starts; the picture fits into the pipe's buffer.
  const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
  // O_NONBLOCK lets the reading end open before there is a writer. Once it is open, the tool's own
  // opening for writing does not have to wait, so Run can finish before a byte has been read.
  ASSERT_GE(reader, 0);
  const ToolResult result = Run(GetParam().Arguments, GetParam().Input);
  QByteArray received;
  char chunk[4096];
  // The tool has ended by now, so no writer is left: read hands out what the pipe still holds and
  // then returns 0.
  for (ssize_t count; (count = ::read(reader, chunk, sizeof chunk)) > 0;)
    received.append(chunk, count);
  ::close(reader);
  EXPECT_EQ(result.ExitCode, 0) << result.Err.toStdString();
  // The word struct is needed because the function stat has the same name. The mode is checked
  // because a tool that writes a temporary file and renames it over the target would leave a
  // regular file here.
  struct stat after {};
  ASSERT_EQ(::stat(fifo.constData(), &after), 0);
  EXPECT_TRUE(S_ISFIFO(after.st_mode)) << "the FIFO was replaced";
  EXPECT_TRUE(received.startsWith("P4\n128 64\n")) << received.left(20).toStdString();
  // The header "P4\n128 64\n" has 3 + 7 = 10 bytes. A row of 128 pixels packs into 16 bytes, and
  // there are 64 rows, which makes 1034 bytes in all.
  EXPECT_EQ(received.size(), 10 + 16 * 64);
}

// Whether the main thread of process pid waits in the opening of a FIFO for the other end (the
// kernel function it sleeps in: wait_for_partner, on older kernels pipe_wait).
bool WaitsForTheFifosReader(qint64 pid) {
  // The kernel writes the name without a line end, so it can be compared as a whole. A process
  // that has gone, or one that sleeps elsewhere, gives false, and the caller asks again.
  QFile wchan(QStringLiteral("/proc/%1/wchan").arg(pid));
  if (!wchan.open(QIODevice::ReadOnly)) return false;
  const QByteArray where = wchan.readAll();
  return where == "wait_for_partner" || where == "pipe_wait";
}

// As with the shell's >, the tool waits in the opening of the FIFO until a reader comes.
TEST_P(FifoTargetTest, WaitsForAReaderThatComesLater) {
  const QByteArray fifo = QFile::encodeName(Path("fifo"));
  ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
  WriteFile("dot.log", "05 81 20 00 00 00 00 00\n");
  QProcess tool;
  Start(tool, GetParam().Arguments);
  tool.write(GetParam().Input);
  tool.closeWriteChannel();
  QElapsedTimer timer;
  timer.start();
  while (!WaitsForTheFifosReader(tool.processId())) {
    // This short wait sets the pace of the polling and also gives QProcess the chance to pass the
    // script on, as no event loop runs here.
    if (tool.waitForFinished(5)) {
      ADD_FAILURE() << "the tool ended with status " << tool.exitCode()
                    << " before the reader came: " << tool.readAllStandardError().toStdString();
      // Going on would open the FIFO for reading with no writer left to come, and that call would
      // block for good.
      return;
    }
    ASSERT_LT(timer.elapsed(), 60000) << "the tool does not open the FIFO";
  }
  // Opened without O_NONBLOCK, so each read waits for the tool's next bytes and 0 comes only when
  // the tool closes its end. This opening is also what releases the tool, so it must come before
  // Finish.
  const int reader = ::open(fifo.constData(), O_RDONLY);
  ASSERT_GE(reader, 0);
  QByteArray received;
  char chunk[4096];
  for (ssize_t count; (count = ::read(reader, chunk, sizeof chunk)) > 0;)
    received.append(chunk, count);
  ::close(reader);
  const ToolResult result = Finish(tool);
  EXPECT_EQ(result.ExitCode, 0) << result.Err.toStdString();
  EXPECT_EQ(received.size(), 10 + 16 * 64);
}

// All three targets name the same file, "fifo", which the test bodies create in the scratch
// directory.
INSTANTIATE_TEST_SUITE_P(
    Targets, FifoTargetTest,
    ::testing::Values(TargetCase{"Save", {"run", "--virtual"}, "save fifo\n"},
                      TargetCase{"Lcd", {"run", "--virtual"}, "lcd fifo\n"},
                      TargetCase{"ReplayLcd", {"replay", "dot.log", "--lcd", "fifo"}, {}}),
    CaseName);

TEST_F(ToolTest, LcdToStandardOutputComesInOrderWithTheOtherLines) {
  ASSERT_TRUE(Picture(128, 64, {{3, 2}}).save(Path("dot.png")));
  const QByteArray script = "echo A\nshow dot.png\nlcd /dev/stdout\necho B\n";
  // QProcess is used directly because the picture's bytes are binary and must stay exactly as
  // written; ToolResult holds the output as a list of text lines.
  QProcess process;
  Start(process, {"run", "--virtual"});
  process.write(script);
  process.closeWriteChannel();
  ASSERT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  const QByteArray out = process.readAllStandardOutput();
  ASSERT_TRUE(out.startsWith("A\nP4\n128 64\n")) << out.left(20).toStdString();
  // "A\n" and "B\n" are 2 bytes each around the picture's 10 + 1024, together 1038. The exact size
  // rules out stray bytes between the lines and the picture.
  ASSERT_EQ(out.size(), 2 + 10 + 16 * 64 + 2);
  ASSERT_TRUE(out.endsWith("B\n"));
  const QImage glass = QImage::fromData(out.mid(2, out.size() - 4), "PBM");
  EXPECT_EQ(BlackPixels(glass), (Pixels{{3, 2}}));

  // Standard output a file: written after what came before, not over it.
  RunShell("\"$0\" run --virtual >out.txt", script);
  QFile file(Path("out.txt"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // On Linux, opening /dev/stdout when it is a regular file gives a new position at the start of
  // that file. A picture written that way would land on top of "A", so the file is compared with
  // the bytes the pipe received.
  EXPECT_EQ(file.readAll(), out);
}

// replay: report logs fed to a fresh panel model.
class ReplayTest : public ToolTest {};

// The trace holds the reports sent to the panel, so feeding them to a new model must rebuild the
// same picture. The script mixes in a rotation, an LED and a received report to show that these do
// not disturb it.
TEST_F(ReplayTest, TraceOfARunGivesTheSameGlass) {
  ASSERT_TRUE(Picture(128, 64, {{0, 0}, {70, 13}, {63, 63}, {100, 40}}).save(Path("picture.png")));
  const ToolResult run = Run({"run", "--virtual", "--trace"},
                             "show picture.png\n"
                             "rotate on\n"
                             "led 2 on\n"
                             "receive 0C 0C 65 00 00 00 00 00\n"
                             "lcd glass.pbm\n"
                             "echo MARK\n");
  ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
  // The cut at MARK drops the reports of the shutdown, which clear the glass; with them the replay
  // would end in a white picture.
  QStringList log = run.Out.mid(0, run.Out.indexOf("MARK"));
  // The received report makes run print a key line as well. That is not a report, and replay would
  // refuse it as malformed. The "<" line itself may stay in.
  log.removeIf([](const QString& line) { return line.startsWith("key "); });
  WriteFile("trace.log", log.join('\n').toUtf8());

  const ToolResult replay = Run({"replay", "trace.log", "--lcd", "replayed.pbm"});
  ASSERT_EQ(replay.ExitCode, 0) << replay.Err.toStdString();
  EXPECT_EQ(replay.Err, "");
  QFile glass(Path("glass.pbm")), replayed(Path("replayed.pbm"));
  ASSERT_TRUE(glass.open(QIODevice::ReadOnly) && replayed.open(QIODevice::ReadOnly));
  const QByteArray expected = glass.readAll();
  EXPECT_EQ(replayed.readAll(), expected);
  // The files are compared with each other first, then with known pixels, so two equally wrong
  // pictures do not pass. Rotation maps (x, y) to (127 - x, 63 - y): (70, 13) becomes (57, 50) and
  // (100, 40) becomes (27, 23).
  EXPECT_EQ(BlackPixels(QImage::fromData(expected)),
            (Pixels{{127, 63}, {57, 50}, {64, 0}, {27, 23}}));
}

// A log that lights column 70 of row 13 and then would light column 71 (the controller's column
// advances after each data byte), but that write failed.
const QByteArray kDotLog =
    "# the panel's modes\n"
    "04 01 00 00 00 00 00 00\n"
    "> 05 01 3F 00 00 00 00 00\n"
    "\n"
    "01 01 00 00 00 00 00 00\r\n"
    "02 c2 70 ef 00 00 00 00   \n"
    "> 05 03 C0 46 B9 00 00 00\n"
    "< 0C 0C 45 00 00 00 00 00\n"
    "05 81 20 00 00 00 00 00\n"
    ">! 05 81 20 00 00 00 00 00\n";

// The log mixes what must be accepted: a comment, an empty line, reports with and without ">", a
// CRLF line end, trailing blanks, lower-case hex and a received report. If the line marked ">!"
// were applied, (71, 13) would be black as well.
TEST_F(ReplayTest, AcceptsLogAndTraceLines) {
  WriteFile("dot.log", kDotLog);
  const ToolResult result = Run({"replay", "--lcd=glass.pbm", "dot.log"});
  ASSERT_EQ(result.ExitCode, 0) << result.Err.toStdString();
  EXPECT_EQ(result.Err, "");
  EXPECT_EQ(BlackPixels(QImage(Path("glass.pbm"))), (Pixels{{70, 13}}));
}

TEST_F(ReplayTest, ReadsALogFromAPipeToItsEnd) {
  // Standard input is a pipe that has no bytes yet when the replay starts.
  QProcess process;
  Start(process, {"replay", "/dev/stdin", "--lcd", "glass.pbm"});
  // Gives the tool time to start and meet the empty pipe. Only the closed write channel marks the
  // end of the log, so a read that finds nothing yet must not be taken for it.
  QThread::msleep(200);
  process.write(kDotLog);
  process.closeWriteChannel();
  const ToolResult result = Finish(process);
  ASSERT_EQ(result.ExitCode, 0) << result.Err.toStdString();
  EXPECT_EQ(BlackPixels(QImage(Path("glass.pbm"))), (Pixels{{70, 13}}));
}

// A well-formed report with unknown content is not an error of the log: it is counted on standard
// error, the status stays 0 and the picture is still written. Malformed lines, by contrast, end
// the replay with status 2.
TEST_F(ReplayTest, ReportsThePanelCouldNotMakeSenseOfGoToStandardError) {
  WriteFile("odd.log", kDotLog + "07 00 00 00 00 00 00 00\n");
  const ToolResult result = Run({"replay", "odd.log", "--lcd", "glass.pbm"});
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_TRUE(result.Err.startsWith("velquon: 1 report the panel could not make sense of"))
      << result.Err.toStdString();
  EXPECT_EQ(BlackPixels(QImage(Path("glass.pbm"))), (Pixels{{70, 13}}));
}

struct MalformedLog {
  const char* Name;
  QByteArray Log;
  QString Error;
};
void PrintTo(const MalformedLog& c, std::ostream* os) {
  *os << c.Name;
}

class MalformedLogTest : public ToolTest, public ::testing::WithParamInterface<MalformedLog> {};

// The picture must not exist afterwards, even where good reports came before the bad line.
TEST_P(MalformedLogTest, NamesTheLineAndExits2) {
  WriteFile("bad.log", GetParam().Log);
  const ToolResult result = Run({"replay", "bad.log", "--lcd", "glass.pbm"});
  EXPECT_EQ(result.ExitCode, 2);
  EXPECT_EQ(result.Err, GetParam().Error + "\n");
  EXPECT_FALSE(QFileInfo::exists(Path("glass.pbm")));
}

INSTANTIATE_TEST_SUITE_P(
    Logs, MalformedLogTest,
    ::testing::Values(MalformedLog{"ShortReport", "04 01 00 00 00 00 00 00\n\n05 81 20\n",
                                   "velquon: bad.log: line 3: expected 8 hex bytes, found 3 words"},
                      MalformedLog{"LongReport", "> 04 01 00 00 00 00 00 00 00\n",
                                   "velquon: bad.log: line 1: expected 8 hex bytes, found 9 words"},
                      MalformedLog{"NotHex", "05 81 2G 00 00 00 00 00\n",
                                   "velquon: bad.log: line 1: \"2G\" is not a hex byte"},
                      MalformedLog{
                          "OtherText",
                          "04 01 00 00 00 00 00 00\nkey press address=5 command=12 toggle=0\n",
                          "velquon: bad.log: line 2: expected 8 hex bytes, found 5 words"}),
    CaseName);

TEST_F(ReplayTest, UnreadableLog) {
  const ToolResult result = Run({"replay", "missing.log", "--lcd", "glass.pbm"});
  EXPECT_EQ(result.ExitCode, 2);
  // Only the start is compared; the reason that follows the colon is left open.
  EXPECT_TRUE(result.Err.startsWith("velquon: cannot read missing.log: "))
      << result.Err.toStdString();
}

}  // namespace

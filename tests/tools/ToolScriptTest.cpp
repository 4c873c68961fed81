// velquon run: scripts on the virtual panel, checked against the trace and the output.

#include "tests/tools/ToolRunner.h"
#include "tests/tools/TraceShapes.h"

#include <QImage>

using namespace tooltest;

namespace {

// Runs velquon on scripts written into the tests and judges it by exit status, standard error and
// standard output. With --trace, standard output holds the panel's reports and the script's own
// output in one sequence, so echo lines serve as markers: a test echoes A and B around the
// commands it is about, and Between cuts out what those commands caused, leaving aside the reports
// of start and shutdown. The tables of LineCase, BadLine and CheckedFile each feed one test body:
// good lines, bad lines coming through a pipe, and bad lines in a file. Expected expander bytes
// build on the state the start leaves behind, so a change to the start shows in the LED and key
// cases too.
const QStringList kVirtualTrace = {"run", "--virtual", "--trace"};

// Files written by the helpers land in the scratch directory, which is also the tool's working
// directory, so scripts can name them without a path.
class ScriptTest : public ToolTest {
 protected:
  // The arguments name no script file, so velquon reads the script from standard input, which
  // QProcess supplies as a pipe. This matters for bad lines: from a pipe, the lines before the bad
  // one have already run when it is met.
  ToolResult RunScript(const QStringList& arguments, const QString& script) {
    return Run(arguments, script.toUtf8());
  }
  // A 128x64 picture file with these pixels black.
  void SavePicture(const QString& name, const Pixels& black) {
    // QImage chooses the file format by the name's suffix, so the pbm, png and bmp names make the
    // tool read different formats. A failed ASSERT leaves only this helper, not the calling test,
    // which goes on without the picture.
    ASSERT_TRUE(Picture(128, 64, black).save(Path(name)));
  }
};

TEST_F(ScriptTest, AttachRefreshModeReportsFirstCommandAndShutdown) {
  const ToolResult result = RunScript(kVirtualTrace, "echo first command\n");
  ASSERT_EQ(result.ExitCode, 0) << result.Err.toStdString();
  EXPECT_EQ(result.Err, "");
  const QStringList& out = result.Out;

  // Inside the constructor: the attachment, then the white frame.
  EXPECT_EQ(out.mid(0, 4), (QStringList{kRc5On, kLcdOn, kDisplayOn, kIicOn}));
  // IsWhiteRefresh is given the index at which the white frame should begin and hands back how
  // many trace lines it took. The offsets below are added up from that number, which is why a
  // failed match has to end the test at once.
  int refresh = 0;
  ASSERT_TRUE(IsWhiteRefresh(out, 4, refresh));
  EXPECT_EQ(refresh, 208) << "the left half is not selected at creation";
  // The forced device-change notification, handled before the first command.
  EXPECT_EQ(out.mid(4 + refresh, 4), kModeReports + QStringList{"first command"});
  // The shutdown: the white frame (the right half was selected last), LEDs already off, then the
  // I2C and LCD modes off.
  const int shutdown = 4 + refresh + 4;
  int clearing = 0;
  ASSERT_TRUE(IsWhiteRefresh(out, shutdown, clearing));
  EXPECT_EQ(clearing, 208);
  // Without a length, mid runs to the end of the trace, so this also proves that nothing follows
  // the two reports.
  EXPECT_EQ(out.mid(shutdown + clearing), (QStringList{kIicOff, kLcdOff}));
}

// The expected bytes follow from the pixel. For (70,13) the column within the right half is 70 -
// 64 = 6, giving 0x40 + 6 = 46; the page is 13 / 8 = 1, giving 0xB8 + 1 = B9; and the bit within
// the page is 13 % 8 = 5, giving the data byte 20.
TEST_F(ScriptTest, ShowSendsOnlyTheChangedColumnBytes) {
  SavePicture("one.pbm", {{70, 13}});
  // Keeps the first pixel and adds one, so that sending the unchanged byte again would show up as
  // extra reports between B and C.
  SavePicture("two.png", {{70, 13}, {1, 1}});
  const ToolResult result = RunScript(kVirtualTrace,
                                      "echo A\n"
                                      "show one.pbm\n"
                                      "echo B\n"
                                      "show two.png   # one byte more, in the left half\n"
                                      "echo C\n"
                                      "show two.png\n"
                                      "echo D\n");
  ASSERT_EQ(result.ExitCode, 0) << result.Err.toStdString();
  // The right half is still selected after the white frame: no expander write.
  EXPECT_EQ(Between(result.Out, "A", "B"),
            (QStringList{"> 05 03 C0 46 B9 00 00 00", "> 05 81 20 00 00 00 00 00"}));
  // Pixel (1,1) lies in the left half, so the expander has to select that half before the address
  // is sent: 0xDF has bit 5 low where 0xEF had bit 4 low. Column 1 gives 41, page 0 gives B8 and
  // bit 1 gives 02.
  EXPECT_EQ(Between(result.Out, "B", "C"), (QStringList{Expander(0xDF), "> 05 03 C0 41 B8 00 00 00",
                                                        "> 05 81 02 00 00 00 00 00"}));
  EXPECT_EQ(Between(result.Out, "C", "D"), QStringList{}) << "the same frame sends nothing";
}

// CaseName builds the test's name from the Name field, so within one instantiation the names must
// differ and consist of letters and digits, as GoogleTest demands.
struct LineCase {
  const char* Name;
  QString Script;        // run between the markers, after the start
  QStringList Expected;  // what it prints and sends
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages;
// without it, it would dump the bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.Name;
}

class LineCaseTest : public ScriptTest, public ::testing::WithParamInterface<LineCase> {};

// Each case gets a fresh process, so it starts from the same panel state whatever the other cases
// did.
TEST_P(LineCaseTest, PrintsAndSends) {
  // Script must end with a line end, or the closing echo would become part of its last line and
  // the marker B would never be printed.
  const ToolResult result = RunScript(kVirtualTrace, "echo A\n" + GetParam().Script + "echo B\n");
  ASSERT_EQ(result.ExitCode, 0) << result.Err.toStdString();
  // Should the script stop early and B be missing, Between returns a single "<no line B>" entry,
  // so the comparison fails and its message tells why.
  EXPECT_EQ(Between(result.Out, "A", "B"), GetParam().Expected);
}

// After the start the expander byte is 0xEF: LEDs dark, the right half selected.
INSTANTIATE_TEST_SUITE_P(
    Leds, LineCaseTest,
    ::testing::Values(
        LineCase{
            "Led1On", "led 1 on\nleds\n", {Expander(0xEE), "leds 1=on 2=off 3=off 4=off 5=off"}},
        LineCase{"Led5IsBit7",
                 "led 5 on\nleds\n",
                 {Expander(0x6F), "leds 1=off 2=off 3=off 4=off 5=on"}},
        LineCase{"LedAlreadyOffSendsNothing",
                 "led 2 off\nleds\n",
                 {"leds 1=off 2=off 3=off 4=off 5=off"}},
        LineCase{"LedBitsHexMask",
                 "ledbits 0x8F on\nleds\n",
                 {Expander(0x60), "leds 1=on 2=on 3=on 4=on 5=on"}},
        LineCase{"LedBitsDecimalMask",
                 "ledbits 6 on\nledbits 2 off\nleds\n",
                 {Expander(0xE9), Expander(0xEB), "leds 1=off 2=off 3=on 4=off 5=off"}}),
    CaseName);

// RC5 reports: decoded into a key, LED 4 following the toggle bit. A key is released a fifth of
// a second after its last code (a wait of 300 ms is longer), or at once by another code.
INSTANTIATE_TEST_SUITE_P(
    RemoteControl, LineCaseTest,
    ::testing::Values(
        LineCase{
            "ToggleClearLeavesLed4Dark",
            "receive 0C 0C 45 00 00 00 00 00\nwait 300\nleds\n",
            {"< 0C 0C 45 00 00 00 00 00", "key press address=5 command=12 toggle=0",
             "key release address=5 command=12 toggle=0", "leds 1=off 2=off 3=off 4=off 5=off"}},
        LineCase{
            "ToggleSetLightsLed4BeforeTheKey",
            "receive 0C 0C 65 00 00 00 00 00\nwait 300\nleds\n",
            {"< 0C 0C 65 00 00 00 00 00", Expander(0xE7), "key press address=5 command=12 toggle=1",
             "key release address=5 command=12 toggle=1", "leds 1=off 2=off 3=off 4=on 5=off"}},
        LineCase{
            "SeventhCommandBitAndIgnoredBits",
            "receive 0C CC A5 00 00 00 00 00\nwait 300\n",
            {"< 0C CC A5 00 00 00 00 00", Expander(0xE7), "key press address=5 command=76 toggle=1",
             "key release address=5 command=76 toggle=1"}},
        LineCase{
            "NewPressOfTheSameKeyReleasesItFirst",
            "receive 0C 15 65 00 00 00 00 00\nreceive 0C 15 45 00 00 00 00 00\nwait 300\n",
            {"< 0C 15 65 00 00 00 00 00", Expander(0xE7), "key press address=5 command=21 toggle=1",
             "< 0C 15 45 00 00 00 00 00", Expander(0xEF),
             "key release address=5 command=21 toggle=1", "key press address=5 command=21 toggle=0",
             "key release address=5 command=21 toggle=0"}},
        LineCase{"OtherKeyReleasesTheHeldOne",
                 "receive 0C 15 45 00 00 00 00 00\nreceive 0C 16 45 00 00 00 00 00\nwait 300\n",
                 {"< 0C 15 45 00 00 00 00 00", "key press address=5 command=21 toggle=0",
                  "< 0C 16 45 00 00 00 00 00", "key release address=5 command=21 toggle=0",
                  "key press address=5 command=22 toggle=0",
                  "key release address=5 command=22 toggle=0"}},
        LineCase{"UnplugReleasesTheHeldKey",
                 "receive 0C 0C 45 00 00 00 00 00\nunplug\n",
                 {"< 0C 0C 45 00 00 00 00 00", "key press address=5 command=12 toggle=0",
                  "key release address=5 command=12 toggle=0"}},
        LineCase{"OtherReportIdIsIgnored",
                 "receive 02 0C 45 00 00 00 00 00\n",
                 {"< 02 0C 45 00 00 00 00 00"}}),
    CaseName);

// The remote repeats a held key's code: each repeat holds it, unless more than the release gap
// passed since the last one (a busy machine may take that long between two lines), which
// releases it and presses it anew. Either way the repeated report writes nothing more to the
// panel, and the key is released at the end.
TEST_F(ScriptTest, RepeatedCodeHoldsTheKeyAndSendsNothingMore) {
  const ToolResult result = RunScript(kVirtualTrace,
                                      "echo A\n"
                                      "receive 0C 15 65 00 00 00 00 00\n"
                                      "receive 0C 15 65 00 00 00 00 00\n"
                                      "wait 300\n"
                                      "echo B\n");
  ASSERT_EQ(result.ExitCode, 0) << result.Err.toStdString();
  const QStringList between = Between(result.Out, "A", "B");
  QStringList reports, keys;
  // Sorts the lines into two lists, each keeping its order, because only the key lines depend on
  // timing; the reports can then be compared exactly in both outcomes.
  for (const QString& line : between) (line.startsWith("key ") ? keys : reports).append(line);
  EXPECT_EQ(reports, (QStringList{"< 0C 15 65 00 00 00 00 00", Expander(0xE7),
                                  "< 0C 15 65 00 00 00 00 00"}));
  const QString press = "key press address=5 command=21 toggle=1";
  const QString hold = "key hold address=5 command=21 toggle=1";
  const QString release = "key release address=5 command=21 toggle=1";
  // Three lines mean that the repeat came in time and held the key. Otherwise the gap ran out in
  // between, and only the full pair of presses and releases is accepted. The toggle is 1
  // throughout, so LED 4 stays lit and the expander is not written again either way.
  if (keys.size() == 3)
    EXPECT_EQ(keys, (QStringList{press, hold, release}));
  else
    EXPECT_EQ(keys, (QStringList{press, release, press, release}));
  // Index 0 is the received report and index 1 the expander write that lights LED 4. Splitting the
  // lines above lost this order between the two kinds, so it is checked on the unsplit list.
  EXPECT_EQ(between.indexOf(press), 2) << "the key comes right after the expander write";
}

// A line may be 8192 bytes long, its end of line not counted.
INSTANTIATE_TEST_SUITE_P(Length, LineCaseTest,
                         ::testing::Values(LineCase{"TheLongestLine",
                                                    "echo " + QString(8187, 'x') + "\n",
                                                    {QString(8187, 'x')}}),
                         CaseName);

// The panel present from the start is virtual:1, and plugged interfaces are numbered on from
// there. IDs are printed as four upper-case digits, so 46d:c077 comes out as 046D:C077. The 1500
// interface plugged with 5-byte reports is no panel, whereas the hotplug test, which gives no
// length, sees one attached.
INSTANTIATE_TEST_SUITE_P(
    Listing, LineCaseTest,
    ::testing::Values(LineCase{
        "VirtualInterfaces",
        "plug 07C0:1500 5\nplug 46d:c077 4\nlist\n",
        {kLcdOn, kDisplayOn, kIicOn,  // each plug is a device change
         kLcdOn, kDisplayOn, kIicOn,
         "07C0:1501 interface=0 input=8 panel=yes origin=virtual path=virtual:1",
         "07C0:1500 interface=0 input=5 panel=no origin=virtual path=virtual:2",
         "046D:C077 interface=0 input=4 panel=no origin=virtual path=virtual:3"}}),
    CaseName);

// Three interfaces take part: 1 is the 07C0:1501 from the start, 2 the 1500 plugged after A, and 3
// the 1501 plugged after D. The bare unplug takes out 1, so the component moves to 2; unplug 2
// then moves it to 3.
TEST_F(ScriptTest, HotplugMovesToTheNextPanelAndBack) {
  const ToolResult result = RunScript(kVirtualTrace,
                                      "echo A\n"
                                      "plug 07C0:1500\n"
                                      "echo B\n"
                                      "unplug\n"
                                      "echo C\n"
                                      "receive 0C 0C 45 00 00 00 00 00\n"
                                      "wait 300\n"
                                      "echo D\n"
                                      "plug 07C0:1501\n"
                                      "echo E\n"
                                      "unplug 2\n"
                                      "echo F\n");
  ASSERT_EQ(result.ExitCode, 0) << result.Err.toStdString();
  const QStringList& out = result.Out;
  EXPECT_EQ(Between(out, "A", "B"), kModeReports) << "a device change while 1501 is attached";
  // A panel attached after the start: its attach reports, then the expander byte (the right half
  // selected, as the last transfer left it) and the white shadow.
  const auto expectRestored = [](const QStringList& lines, const QStringList& attach) {
    // The refresh begins after the attach reports and the one expander write: at index 2 for the
    // 1500, which has a single attach report, and at index 5 for the 1501, which has four.
    const qsizetype restore = attach.size() + 1;
    EXPECT_EQ(lines.mid(0, restore), attach + QStringList{Expander(0xEF)});
    int refresh = 0;
    EXPECT_TRUE(IsWhiteRefresh(lines, static_cast<int>(restore), refresh));
    EXPECT_EQ(restore + refresh, lines.size()) << "nothing after the refresh";
  };
  expectRestored(Between(out, "B", "C"), QStringList{kRc5On});  // 1500: no mode reports
  // The 1500 delivers keys as well. The toggle bit is 0 and LED 4 already dark, so no expander
  // write stands between the report and the key.
  EXPECT_EQ(Between(out, "C", "D"),
            (QStringList{"< 0C 0C 45 00 00 00 00 00", "key press address=5 command=12 toggle=0",
                         "key release address=5 command=12 toggle=0"}));
  // Unlike the plug after A, this device change sends no mode reports, because the interface
  // attached at the time is a 1500.
  EXPECT_EQ(Between(out, "D", "E"), QStringList{}) << "the held 1500 interface stays attached";
  expectRestored(Between(out, "E", "F"), QStringList{kRc5On} + kModeReports);
  // Shut down on the third interface; the expander byte (right half selected) came along.
  const int shutdown = static_cast<int>(out.indexOf("F")) + 1;
  int clearing = 0;
  ASSERT_TRUE(IsWhiteRefresh(out, shutdown, clearing));
  EXPECT_EQ(clearing, 208);
  EXPECT_EQ(out.mid(shutdown + clearing), (QStringList{kIicOff, kLcdOff}));
}

// The glass is what the virtual panel displays, the shadow the component's own copy of the frame.
// Both must agree before and after the turn, and rotate has to redraw the picture already shown,
// as no second show follows it.
TEST_F(ScriptTest, LcdShowsTheGlassAndSaveTheShadow) {
  // Two opposite corners, one pixel inside the right half, and the neighbours (63,40) and (64,40)
  // on either side of the border between the halves, where a mistake in choosing the half would
  // move a pixel.
  const Pixels black = {{0, 0}, {70, 13}, {127, 63}, {63, 40}, {64, 40}};
  SavePicture("picture.bmp", black);
  const ToolResult result = RunScript({"run", "--virtual"},
                                      "show picture.bmp\n"
                                      "lcd glass.pbm\n"
                                      "save shadow.pbm\n"
                                      "rotate on\n"
                                      "lcd turned-glass.pbm\n"
                                      "save turned-shadow.pbm\n");
  ASSERT_EQ(result.ExitCode, 0) << result.Err.toStdString();
  EXPECT_EQ(result.Out, QStringList{});

  // Read as raw bytes first, since loading it through QImage would accept other variants of the
  // format too.
  QFile raw(Path("glass.pbm"));
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  const QByteArray bytes = raw.readAll();
  EXPECT_TRUE(bytes.startsWith("P4\n128 64\n"));
  // The header "P4\n128 64\n" has 3 + 7 = 10 bytes, and each of the 64 rows packs 128 pixels into
  // 16 bytes: 1034 in all.
  EXPECT_EQ(bytes.size(), 10 + 16 * 64);

  // A half turn mirrors both axes, so (70,13) moves to (57,50). The neighbours at the border
  // change halves: (63,40) goes to (64,23) and (64,40) to (63,23).
  Pixels turned;
  for (const auto& [x, y] : black) turned.insert({127 - x, 63 - y});
  for (const char* name : {"glass.pbm", "shadow.pbm"}) {
    const QImage image(Path(name));
    ASSERT_EQ(image.size(), QSize(128, 64)) << name;
    EXPECT_EQ(BlackPixels(image), black) << name;
  }
  for (const char* name : {"turned-glass.pbm", "turned-shadow.pbm"})
    EXPECT_EQ(BlackPixels(QImage(Path(name))), turned) << name;
}

// Commands that would write to a panel are no errors when none is there: the script runs to its
// end with status 0.
TEST_F(ScriptTest, EmptyVirtualBackendSendsNothing) {
  SavePicture("picture.pbm", {{5, 5}});
  const ToolResult result = RunScript({"run", "--virtual=empty", "--trace"},
                                      "show picture.pbm\n"
                                      "rotate on\n"
                                      "led 1 on\n"
                                      "ledbits 0xFF on\n"
                                      "wait 50\n"
                                      "save shadow.pbm\n"
                                      "echo done\n");
  ASSERT_EQ(result.ExitCode, 0) << result.Err.toStdString();
  // Tracing is on, so a report sent anywhere between start and shutdown would stand here beside
  // the echo.
  EXPECT_EQ(result.Out, QStringList{"done"});
  // The picture's pixel (5,5) after the half turn: 127 - 5 = 122 and 63 - 5 = 58. Both show and
  // rotate have therefore reached the shadow.
  EXPECT_EQ(BlackPixels(QImage(Path("shadow.pbm"))), (Pixels{{122, 58}}))
      << "the shadow follows without a panel";
}

// The blanks before a trailing comment go with it, while the blank within "two words" stays. There
// is no --trace, so the output holds the echoed text alone.
TEST_F(ScriptTest, ScriptFromAFileWithCommentsAndBlankLines) {
  WriteFile("script.txt",
            "# a comment line\n"
            "\n"
            "   echo one   # a trailing comment\n"
            "\t\n"
            "echo two words");  // no line end at the end
  const ToolResult result = Run({"run", "--virtual", "script.txt"});
  ASSERT_EQ(result.ExitCode, 0) << result.Err.toStdString();
  EXPECT_EQ(result.Out, (QStringList{"one", "two words"}));
}

struct BadLine {
  const char* Name;
  QStringList Arguments;
  QString Script;     // its line 2 is the bad one, unless it says otherwise
  QString Error;      // all of standard error
  bool Exact = true;  // false: Error is how standard error begins (the rest is the system's)
};
void PrintTo(const BadLine& c, std::ostream* os) {
  *os << c.Name;
}

class BadLineTest : public ScriptTest, public ::testing::WithParamInterface<BadLine> {
 protected:
  // Both exist for the sake of show: notes.txt can be opened but is no picture, and folder exists
  // but is no file. Each must give its own reason, apart from that of a missing file.
  void SetUp() override {
    WriteFile("notes.txt", "not a picture\n");
    ASSERT_TRUE(QDir(Dir.path()).mkdir("folder"));
  }
};

// The script comes through a pipe, so the line before the bad one must have run and the line after
// it must not.
TEST_P(BadLineTest, EndsTheScriptWithStatus2) {
  const BadLine& c = GetParam();
  const ToolResult result = RunScript(c.Arguments, "echo before\n" + c.Script + "\necho after\n");
  EXPECT_EQ(result.ExitCode, 2);
  // An inexact case still has to be a single line: the system's own wording may vary, but nothing
  // may be printed after it.
  if (c.Exact)
    EXPECT_EQ(result.Err, c.Error + "\n");
  else
    EXPECT_TRUE(result.Err.startsWith(c.Error) && result.Err.count('\n') == 1)
        << result.Err.toStdString();
  // This holds only because the argument lists in the table leave out --trace; with it, the
  // start's reports would stand in the output as well.
  EXPECT_EQ(result.Out, QStringList{"before"}) << "nothing after the bad line runs";
}

const QStringList kVirtual = {"run", "--virtual"};
// Starts with no interface plugged in, so the first plug in such a script creates interface 1.
const QStringList kEmpty = {"run", "--virtual=empty"};

// The limits are met from just outside. "echo " and 8188 letters make 8193 bytes, one more than
// the longest line allowed, and 9 bytes are one more than the interface's reports hold. The text
// with the NUL is built with its length of 15, as it would otherwise end at the NUL. In the
// message control bytes become \x escapes and a backslash is doubled, but the accented letter
// stays; a word of 5000 bytes is cut to 60 letters with its size added.
INSTANTIATE_TEST_SUITE_P(
    Lines, BadLineTest,
    ::testing::Values(
        BadLine{"UnknownCommand", kVirtual, "frobnicate 3",
                "velquon: line 2: unknown command \"frobnicate\""},
        BadLine{"CommandLineOnlyCommand", kVirtual, "listen",
                "velquon: line 2: unknown command \"listen\""},
        BadLine{"LedNumber", kVirtual, "led 6 on",
                "velquon: line 2: led: LED number must be 1 to 5, not \"6\""},
        BadLine{"OnOff", kVirtual, "led 1 maybe",
                "velquon: line 2: led: expected on or off, not \"maybe\""},
        BadLine{"MissingArgument", kVirtual, "rotate",
                "velquon: line 2: rotate: expected \"rotate on|off\""},
        BadLine{"TooManyArguments", kVirtual, "led 1 on now",
                "velquon: line 2: led: expected \"led N on|off\""},
        BadLine{"MaskRange", kVirtual, "ledbits 0x100 on",
                "velquon: line 2: ledbits: MASK must be 0 to 255, in decimal or as 0x.., not "
                "\"0x100\""},
        BadLine{"WaitNumber", kVirtual, "wait soon",
                "velquon: line 2: wait: MS must be a number of milliseconds, not \"soon\""},
        BadLine{"UnreadablePicture", kVirtual, "show missing.png",
                "velquon: line 2: show: cannot read the picture missing.png: no such file"},
        BadLine{"DirectoryAsPicture", kVirtual, "show folder",
                "velquon: line 2: show: cannot read the picture folder: it is a directory"},
        BadLine{"NotAPicture", kVirtual, "show notes.txt",
                "velquon: line 2: show: cannot read the picture notes.txt: "
                "Unsupported image format"},
        BadLine{"LineOneByteTooLong", kVirtual, "echo " + QString(8188, 'x'),
                "velquon: line 2: longer than 8192 bytes; is standard input a script?"},
        BadLine{"ControlBytesAndNulInAWordAreEscaped", kVirtual,
                QString::fromLatin1("led 1 \x1B[2J\0off\x7F", 15) + QString::fromUtf8("\u00e9\\"),
                QString::fromUtf8("velquon: line 2: led: expected on or off, not "
                                  "\"\\x1B[2J\\x00off\\x7F\u00e9\\\\\"")},
        BadLine{"LongWordIsShortened", kVirtual, "led 1 " + QString(5000, 'y'),
                "velquon: line 2: led: expected on or off, not \"" + QString(60, 'y') +
                    "...\" (5000 bytes)"},
        BadLine{"UnwritableFile", kVirtual, "save no/such/dir.pbm",
                "velquon: line 2: save: cannot write no/such/dir.pbm: ", false},
        BadLine{"PlugIds", kVirtual, "plug 07C0",
                "velquon: line 2: plug: expected vendor:product as hex IDs like 07C0:1501, not "
                "\"07C0\""},
        BadLine{"PlugLength", kVirtual, "plug 07C0:1501 65",
                "velquon: line 2: plug: LEN must be an input report length of 0 to 64 bytes, not "
                "\"65\""},
        BadLine{"UnplugUnknown", kVirtual, "unplug 3",
                "velquon: line 2: unplug: there is no virtual interface 3 (1 plugged in so far)"},
        BadLine{"UnplugTwice", kVirtual, "unplug\nunplug 1",
                "velquon: line 3: unplug: virtual interface 1 is already unplugged"},
        BadLine{"ReceiveHex", kVirtual, "receive 0C ZZ",
                "velquon: line 2: receive: expected hex bytes like 0C, not \"ZZ\""},
        BadLine{
            "ReceiveTooLong", kVirtual, "receive 0C 0C 45 00 00 00 00 00 00",
            "velquon: line 2: receive: the report has 9 bytes; interface 1 has input reports of 8"},
        BadLine{"ReceiveNothingPlugged", kEmpty, "receive 0C 0C 45",
                "velquon: line 2: receive: no virtual interface is plugged in"},
        BadLine{"ReceiveNoPanelAttached", kEmpty, "plug 1234:5678\nreceive 0C 0C 45",
                "velquon: line 3: receive: interface 1 sent the report but the component did not "
                "read it within 3000 ms: no panel is attached on that interface"},
        BadLine{"LcdNeverPlugged", kEmpty, "lcd glass.pbm",
                "velquon: line 2: lcd: no virtual interface has been plugged in"},
        BadLine{"VirtualOnlyCommand",
                {"run"},
                "leds",
                "velquon: line 2: leds: only in virtual mode (run --virtual)"}),
    CaseName);

// A script from a file is checked whole before the panel is touched: a bad line anywhere ends it
// with nothing run, nothing traced. From a pipe (BadLineTest) its lines run as they come.
struct CheckedFile {
  const char* Name;
  QStringList Arguments;  // FILE is put in where it stands, else the script is standard input
  QString Script;
  QString Error;
};
void PrintTo(const CheckedFile& c, std::ostream* os) {
  *os << c.Name;
}

// Separate from BadLineTest because the outcome is the opposite: there "before" is printed, here
// nothing is.
class CheckedFileTest : public ScriptTest, public ::testing::WithParamInterface<CheckedFile> {};

TEST_P(CheckedFileTest, BadLineEndsItBeforeAnyLineRuns) {
  const CheckedFile& c = GetParam();
  WriteFile("script.txt", c.Script.toUtf8());
  QStringList arguments = c.Arguments;
  // Gives -1 for the case without FILE, which selects the redirected standard input below.
  const qsizetype file = arguments.indexOf("FILE");
  ToolResult result;
  if (file >= 0) {
    arguments[file] = Path("script.txt");
    // RunShell is needed in the other branch because Run always supplies standard input as a pipe.
    // With the shell's redirection velquon gets a regular file there and can check it whole. The
    // arguments are joined without quoting, so those of such a case must hold no blanks or shell
    // characters.
    result = Run(arguments);
  } else {
    // Standard input redirected from the file.
    result = RunShell("\"$0\" " + arguments.join(' ') + " < script.txt");
  }
  EXPECT_EQ(result.ExitCode, 2);
  EXPECT_EQ(result.Err, c.Error + "\n");
  // The cases all pass --trace, so even the reports of the attachment would show here: the check
  // is over before the panel is set up.
  EXPECT_EQ(result.Out, QStringList{}) << "no line ran, no report was sent";
}

INSTANTIATE_TEST_SUITE_P(
    Files, CheckedFileTest,
    ::testing::Values(CheckedFile{"VirtualOnlyCommand",
                                  {"run", "--trace", "FILE"},
                                  "echo before\nled 1 on\nlcd glass.pbm\necho after\n",
                                  "velquon: line 3: lcd: only in virtual mode (run --virtual)"},
                      CheckedFile{"BadArgumentAfterComments",
                                  {"run", "--virtual", "--trace", "FILE"},
                                  "# LEDs\n\necho before\nled 1 on\nled 9 on\n",
                                  "velquon: line 5: led: LED number must be 1 to 5, not \"9\""},
                      CheckedFile{"UnknownCommandOnTheLastLineWithoutEnd",
                                  {"run", "--virtual", "--trace", "FILE"},
                                  "echo before\nshow picture.png\nfrobnicate",
                                  "velquon: line 3: unknown command \"frobnicate\""},
                      CheckedFile{"StandardInputFromAFile",
                                  {"run", "--virtual", "--trace"},
                                  "echo before\nled 1 on\nrotate maybe\n",
                                  "velquon: line 3: rotate: expected on or off, not \"maybe\""}),
    CaseName);

TEST_F(ScriptTest, ALineWithoutEndIsRefusedOnceTooLong) {
  // /dev/zero never ends its first line: read whole, it would take all the memory there is.
  const ToolResult result = Run({"run", "--virtual", "/dev/zero"});
  EXPECT_EQ(result.ExitCode, 2);
  // The question at the end names the script's source, here the path, where a piped script gets
  // "standard input".
  EXPECT_EQ(result.Err, "velquon: line 1: longer than 8192 bytes; is /dev/zero a script?\n");
}

// A script that fails must not leave the panel lit: status 2 comes together with the same closing
// reports as after a good run.
TEST_F(ScriptTest, BadLineStillShutsThePanelDown) {
  const ToolResult result = RunScript(kVirtualTrace, "led 1 on\nled 7 on\n");
  EXPECT_EQ(result.ExitCode, 2);
  // Keeps the start index of the slice below from going negative when the output is too short.
  ASSERT_GE(result.Out.size(), 3);
  // LED 1 was lit, so here the expander is written once more after the white frame: 0xEF has bit 0
  // high again, with the right half still selected. In the plain shutdown the LEDs are already
  // dark and this write is absent.
  EXPECT_EQ(result.Out.mid(result.Out.size() - 3), (QStringList{Expander(0xEF), kIicOff, kLcdOff}))
      << "the LEDs and modes are switched off after the white frame";
}

}  // namespace

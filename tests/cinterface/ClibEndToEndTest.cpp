// The C interface from a C program (panel-driver.c) on velquon-panel, each test with a runtime
// directory of its own: what reaches the glass and the LEDs, the remote's keys, the errors a
// program is given, a panel held by another program, and a panel that quits and comes back under
// an open handle.

#include "emulator/PanelModel.h"
#include "socket/SocketFraming.h"
#include "tests/support/DrivenProgram.h"
#include "tests/support/PrivateDirectory.h"
#include "tests/support/ScreenPanel.h"
#include "tests/support/Waiting.h"

#include <sys/stat.h>

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>

namespace {

// One limit serves both the programs these tests start and the polling in Eventually. The waits
// inside the driver, such as "key 20000", carry their own number in the command text and do not
// follow a change made here.
constexpr int kTimeoutMs =
    20000;  // generous: the programs run under sanitizers, maybe on a busy machine

using testsupport::DrivenProgram;

// The condition is called again and again until it holds, and most callers put a fresh question to
// a program in it, so it must bear being repeated. The result tells whether it held in time;
// helpers that return what they saw last leave the verdict to their caller.
bool Eventually(const std::function<bool()>& condition) {
  return testsupport::WaitFor(condition, kTimeoutMs, 50);
}

// Only a prefix at the very start is cut: "glass 00ff" with "glass " gives "00ff". A line that
// starts otherwise comes back whole, so an unexpected answer shows up in the failed comparison
// instead of being shortened.
std::string After(const std::string& line, const std::string& prefix) {
  return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line;
}

// A picture as velquon-panel's glass answer and the C interface's frame both write it: 1024
// bytes in hex, 16 a row, the leftmost pixel in the most significant bit, a set bit lit.
std::string Frame(const std::function<bool(int x, int y)>& lit) {
  // Rows run from the top down and 8 pixels make two digits, the high half first. With only the
  // pixel at x=9, y=0 lit, byte 1 gets 0x80 >> 1 = 0x40, so the text begins "0040" and the rest of
  // its 2048 digits are 0.
  std::string hex;
  for (int y = 0; y < 64; ++y)
    for (int byte = 0; byte < 16; ++byte) {
      int value = 0;
      for (int bit = 0; bit < 8; ++bit)
        if (lit(8 * byte + bit, y)) value |= 0x80 >> bit;
      static const char digits[] = "0123456789abcdef";
      hex += digits[value >> 4];
      hex += digits[value & 15];
    }
  return hex;
}

// An unlit glass: 1024 bytes of two digits each, the same text that Frame gives when no pixel is
// lit.
const std::string kBlank(2048, '0');

// Each test gets a new fixture, and so an empty runtime directory. The programs are locals of the
// test body, so they are destroyed before the directory they work in, which belongs to the
// fixture.
class ClibEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Environment = QProcessEnvironment::systemEnvironment();
    // Qt's offscreen platform lets the panel run without a display.
    Environment.insert("QT_QPA_PLATFORM", "offscreen");
    // Both programs get the same directory here, which is how the driver finds the panel's socket.
    // It also keeps the tests away from a panel that the user running them may have open in the
    // real runtime directory.
    Environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(Runtime.path()));
  }

  std::unique_ptr<DrivenProgram> StartPanel() {
    auto panel = std::make_unique<DrivenProgram>(VELQUON_PANEL, QStringList{"--test-control"},
                                                 Environment, kTimeoutMs);
    // An absolute path in the status means that the panel has its socket, so a driver started
    // afterwards finds something to list and open. The check is an EXPECT because GoogleTest's
    // ASSERT macros cannot be used in a function that returns a value.
    EXPECT_NE(panel->ask("status", "status").find(" path=/"), std::string::npos);
    return panel;
  }
  // The driver starts without a handle: each test sends the open it needs, so it can also list or
  // provoke errors before that.
  std::unique_ptr<DrivenProgram> StartDriver() {
    return std::make_unique<DrivenProgram>(PANEL_DRIVER, QStringList{}, Environment, kTimeoutMs);
  }
  // A single look without waiting. It suits a moment when something else has shown that the panel
  // has caught up; after a command that is still on its way, use GlassBecomes.
  static std::string Glass(DrivenProgram& panel) {
    return After(panel.ask("glass", "glass "), "glass ");
  }
  // Waits until the glass shows Picture; returns what it showed last.
  static std::string GlassBecomes(DrivenProgram& panel, const std::string& picture) {
    // The outcome of the wait is dropped on purpose: the caller compares the returned glass with
    // the same picture, so a wait that ran out fails there and prints what was really shown.
    std::string glass;
    Eventually([&] { return (glass = Glass(panel)) == picture; });
    return glass;
  }
  static std::string LedsBecome(DrivenProgram& panel, const std::string& leds) {
    std::string shown;
    // The answer has one character for each LED, the lowest bit of the driver's mask first: 0x09
    // is shown as "10010". Unlike Glass, this returns the line with its "leds " in front, so
    // callers compare with the prefix.
    Eventually([&] { return (shown = panel.ask("leds", "leds ")) == "leds " + leds; });
    return shown;
  }

  testsupport::PrivateDirectory Runtime;
  QProcessEnvironment Environment;
};

TEST_F(ClibEndToEndTest, ListsThePanelOpensItAndClearsIt) {
  auto panel = StartPanel();
  auto driver = StartDriver();
  const std::string entry = driver->ask("list", "panel ");
  EXPECT_NE(entry.find(" origin=socket kind=1501 usable=1 problem="), std::string::npos) << entry;
  EXPECT_NE(entry.find(" path=" + Runtime.path() + "/velquon/"), std::string::npos) << entry;
  // The listing closes with this line. It is read here so that it does not stand in front of the
  // answer to the next command, which is asked for with an empty prefix.
  EXPECT_EQ(driver->next("end"), "end");
  EXPECT_EQ(driver->ask("open-first", ""), "opened");
  // The panel takes the reports on a thread of its own: its status follows a moment later.
  EXPECT_TRUE(Eventually([&] {
    return panel->ask("status", "status").find("connected=1 rc5=1") != std::string::npos;
  }));
  EXPECT_EQ(GlassBecomes(*panel, kBlank), kBlank);
  EXPECT_EQ(LedsBecome(*panel, "00000"), "leds 00000");
  EXPECT_EQ(driver->ask("attached", "attached"), "attached 1");
}

TEST_F(ClibEndToEndTest, FramesLedsRotationAndTheDisplaySwitchReachThePanel) {
  auto panel = StartPanel();
  auto driver = StartDriver();
  ASSERT_EQ(driver->ask("open", ""), "opened");
  // The seed is fixed and the standard defines this generator's sequence, so the picture is the
  // same in each run. About a third of the pixels are lit without any symmetry, so a shifted,
  // mirrored or turned picture cannot pass for the right one.
  std::mt19937 random(3);
  std::vector<bool> pixels(128 * 64);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = random() % 3 == 0;
  const std::string picture =
      Frame([&](int x, int y) { return pixels[static_cast<std::size_t>(y * 128 + x)]; });
  // The picture turned by half a circle: the glass at (0, 0) shows the pixel at (127, 63), which
  // is index 63 * 128 + 127 = 8191, the last one.
  const std::string turned = Frame(
      [&](int x, int y) { return pixels[static_cast<std::size_t>((63 - y) * 128 + 127 - x)]; });

  EXPECT_EQ(driver->ask("frame " + picture, ""), "ok");
  EXPECT_EQ(GlassBecomes(*panel, picture), picture);
  EXPECT_EQ(driver->ask("leds 0x15", ""), "ok");
  EXPECT_EQ(LedsBecome(*panel, "10101"), "leds 10101");
  // No frame is sent after this, so the turned picture must come from the one the handle was given
  // before. The same holds for switching the display off and on below.
  EXPECT_EQ(driver->ask("rotate 1", ""), "ok");
  EXPECT_EQ(GlassBecomes(*panel, turned), turned);
  EXPECT_EQ(driver->ask("display 0", ""), "ok");
  EXPECT_EQ(GlassBecomes(*panel, kBlank), kBlank) << "the glass is off";
  EXPECT_EQ(driver->ask("display 1", ""), "ok");
  EXPECT_EQ(GlassBecomes(*panel, turned), turned) << "and shows its picture again";

  EXPECT_EQ(driver->ask("close", ""), "closed");
  EXPECT_EQ(GlassBecomes(*panel, kBlank), kBlank) << "a closed handle leaves the panel blank";
  EXPECT_EQ(LedsBecome(*panel, "00000"), "leds 00000") << "and dark";
  EXPECT_TRUE(Eventually(
      [&] { return panel->ask("status", "status").find("connected=0") != std::string::npos; }));
}

TEST_F(ClibEndToEndTest, AReleasedPanelKeepsItsPictureAndLeds) {
  auto panel = StartPanel();
  auto driver = StartDriver();
  ASSERT_EQ(driver->ask("open", ""), "opened");
  // The pattern is not its own half turn, and it is awaited on the glass before the release, so
  // the later look tests that the picture is kept and not that it arrives late.
  const std::string picture = Frame([](int x, int y) { return x % 7 == y % 5; });
  ASSERT_EQ(driver->ask("frame " + picture, ""), "ok");
  ASSERT_EQ(driver->ask("leds 0x09", ""), "ok");
  ASSERT_EQ(GlassBecomes(*panel, picture), picture);
  EXPECT_EQ(driver->ask("release", ""), "released");
  // The looks below do not wait, so they come only after the panel has seen the connection end.
  // Taken earlier, they could miss a blanking such as the one that "close" brings.
  EXPECT_TRUE(Eventually([&] {
    return panel->ask("status", "status").find("connected=0") != std::string::npos;
  })) << "given back";
  EXPECT_EQ(Glass(*panel), picture) << "as it was";
  EXPECT_EQ(panel->ask("leds", "leds "), "leds 10010");
}

TEST_F(ClibEndToEndTest, TheRemotesKeysArePressedHeldAndReleased) {
  auto panel = StartPanel();
  auto driver = StartDriver();
  ASSERT_EQ(driver->ask("open", ""), "opened");
  // A wait of 0 only looks: with nothing pressed it answers at once.
  EXPECT_EQ(driver->ask("key 0", ""), "nokey");

  panel->ask("tap 23", "ok");
  const std::string press = driver->ask("key 20000", "key");
  // The last number is the toggle bit of RC5, which a remote flips from one press to the next. The
  // test accepts either value here but keeps it, since the release must carry the same one as its
  // press.
  EXPECT_TRUE(press == "key press 0 23 0" || press == "key press 0 23 1") << press;
  const char toggle = press.back();
  // A tap may send its code more than once; its release follows the last.
  std::string next;
  // Holds are skipped in whatever number they come. Any other answer, "nokey" included, ends the
  // loop and is judged by the comparison that follows.
  do next = driver->ask("key 20000", "key");
  while (next.rfind("key hold", 0) == 0);
  EXPECT_EQ(next, std::string("key release 0 23 ") + toggle);

  // A key held down: pressed, held while the remote repeats its code, released when it stops.
  panel->ask("press 20", "ok");
  // The first 15 characters are "key press 0 20 ", which leaves out the toggle bit that follows.
  EXPECT_EQ(driver->ask("key 20000", "key").substr(0, 15), "key press 0 20 ");
  // The remote repeats the code every 114 ms; on a busy machine a repeat may come after the key
  // was let go (200 ms), which releases it and presses it again: the hold comes all the same.
  do next = driver->ask("key 20000", "key");
  while (next.rfind("key release 0 20 ", 0) == 0 || next.rfind("key press 0 20 ", 0) == 0);
  EXPECT_EQ(next.substr(0, 14), "key hold 0 20 ");
  panel->ask("release", "ok");
  // Holds from before the button went up may still be waiting to be read, so they are passed over
  // until the release comes.
  do next = driver->ask("key 20000", "key");
  while (next.rfind("key hold", 0) == 0);
  EXPECT_EQ(next.substr(0, 17), "key release 0 20 ");
}

TEST_F(ClibEndToEndTest, WrongCallsAreRefusedWithAReasonAndItsKind) {
  auto panel = StartPanel();
  auto driver = StartDriver();
  EXPECT_EQ(driver->ask("null", "null"), "null ok");
  // The text that the "not found" errors below end with. It names the test's own directory, so it
  // has to be put together at run time.
  const std::string where = "looked for a USB panel, for a virtual panel in " + Runtime.path() +
                            "/velquon and for the shared panel in /run/velquon-share. Plug a panel "
                            "in, start velquon-panel for a virtual one, or, to use the panel that "
                            "the panel service shares, join the group velquon-users (and log in "
                            "again)";
  EXPECT_EQ(driver->ask("where", "where "), "where " + where);
  EXPECT_EQ(driver->ask("open /nowhere/panel.sock", ""),
            "error no panel found (the panel at /nowhere/panel.sock): " + where);
  EXPECT_EQ(driver->ask("kind", "kind"), "kind 2") << "VELQUON_ERROR_NOT_FOUND";
  // A buffer of 29 bytes takes 28 characters and the closing NUL, which is just "no panel found
  // (the panel at". The number in front is the length of the whole message, not of the cut one.
  // Asking for the kind in between has not cleared the error.
  EXPECT_EQ(
      driver->ask("copy 29", "copy"),
      "copy " +
          std::to_string(std::string("no panel found (the panel at /nowhere/panel.sock): ").size() +
                         where.size()) +
          " no panel found (the panel at")
      << "the thread's error, without a handle";
  EXPECT_EQ(driver->ask("open-serial NO-SUCH-SERIAL", ""),
            "error no panel found (the panel with serial number NO-SUCH-SERIAL): " + where);
  // A missing serial number is a wrong argument (kind 5), unlike one that no panel has, which is a
  // panel not found.
  EXPECT_EQ(driver->ask("open-serial", ""), "error no serial number given");
  EXPECT_EQ(driver->ask("kind", "kind"), "kind 5") << "VELQUON_ERROR_INVALID_ARGUMENT";
  ASSERT_EQ(driver->ask("open", ""), "opened");
  EXPECT_EQ(driver->ask("kind", "kind"), "kind 0") << "a new handle has no error";
  // 128 x 64 pixels at 8 to a byte make 1024 bytes. One byte short and twice the size are both
  // refused, and the right length still works on the same handle afterwards.
  EXPECT_EQ(driver->ask("frame-length 1023", ""),
            "error a frame has 1024 bytes (128x64 pixels, one bit each), not 1023");
  EXPECT_EQ(driver->ask("kind", "kind"), "kind 5");
  EXPECT_EQ(driver->ask("frame-length 2048", ""),
            "error a frame has 1024 bytes (128x64 pixels, one bit each), not 2048");
  EXPECT_EQ(driver->ask("frame-length 1024", ""), "ok");
}

TEST_F(ClibEndToEndTest, PicturesAreFittedToTheGlass) {
  auto panel = StartPanel();
  auto driver = StartDriver();
  ASSERT_EQ(driver->ask("open", ""), "opened");
  // A 2x1 RGB picture, black then white: twice as wide as high, so each pixel becomes a 64x64
  // half of the glass.
  const std::string halves = "3 2 1 0 0 000000ffffff";
  // Black lights the glass unless the picture is inverted: the black pixel comes first, so the
  // left half, x below 64, is lit. The driver's numbers are format, width, height, dithering and
  // flags, followed by the pixels in hex.
  const std::string left = Frame([](int x, int) { return x < 64; });
  const std::string right = Frame([](int x, int) { return x >= 64; });
  EXPECT_EQ(driver->ask("picture " + halves, ""), "ok");
  EXPECT_EQ(GlassBecomes(*panel, left), left);
  // Turned into its negative (VELQUON_FIT_INVERT).
  EXPECT_EQ(driver->ask("picture 3 2 1 0 1 000000ffffff", ""), "ok");
  EXPECT_EQ(GlassBecomes(*panel, right), right);
  // A 1x1 grey picture of 100, Floyd-Steinberg: a 64x64 square in the middle (its error only
  // thins it), and the same frame from the call that needs no panel.
  const std::string fitted = driver->ask("fit 1 1 1 1 0 64", "");
  ASSERT_EQ(fitted.rfind("frame ", 0), 0u) << fitted;
  // What follows the six characters of "frame " is the fitted picture. Using it as the expected
  // glass spares the test a copy of the dithered pattern and shows that both calls fit alike.
  const std::string shown = fitted.substr(6);
  EXPECT_EQ(driver->ask("picture 1 1 1 1 0 64", ""), "ok");
  EXPECT_EQ(GlassBecomes(*panel, shown), shown);
  // The square is 64 wide on a glass of 128, which leaves (128 - 64) / 2 = 32 pixels at each side:
  // 8 hex digits of margin, then 16 digits of square in the top row.
  EXPECT_EQ(shown.substr(0, 8), "00000000") << "the margin stays clear";
  EXPECT_NE(shown.substr(8, 16), "0000000000000000") << "the square has grey";

  // Each refused command below has one thing wrong with it, so its message can only be about that:
  // the format, the width or the dithering.
  EXPECT_EQ(driver->ask("picture 7 2 1 0 0 000000ffffff", ""),
            "error unknown pixel format 7 (VELQUON_PIXELS_GREY, _GREY_ALPHA, _RGB or _RGBA)");
  // A picture that cannot be read is a wrong argument, as every other call's.
  EXPECT_EQ(driver->ask("kind", "kind"), "kind 5") << "VELQUON_ERROR_INVALID_ARGUMENT";
  EXPECT_EQ(driver->ask("picture 3 -2 1 0 0 000000ffffff", ""),
            "error a picture's width and height are not negative");
  EXPECT_EQ(driver->ask("kind", "kind"), "kind 5") << "VELQUON_ERROR_INVALID_ARGUMENT";
  EXPECT_EQ(driver->ask("fit 3 2 1 5 0 000000ffffff", ""),
            "error unknown dithering 5 (VELQUON_DITHER_NONE, _FLOYD_STEINBERG or _ORDERED)");
  EXPECT_EQ(driver->ask("fit 3 -2 1 0 0 000000ffffff", ""),
            "error a picture's width and height are not negative");
  EXPECT_EQ(GlassBecomes(*panel, shown), shown) << "a refused picture changes nothing";
}

TEST_F(ClibEndToEndTest, TheErrorIsCopiedIntoTheCallersBufferWhole) {
  auto panel = StartPanel();
  auto driver = StartDriver();
  ASSERT_EQ(driver->ask("open", ""), "opened");
  EXPECT_EQ(driver->ask("copy 64", "copy"), "copy 0") << "no error yet";
  ASSERT_EQ(driver->ask("frame-length 7", ""),
            "error a frame has 1024 bytes (128x64 pixels, one bit each), not 7");
  // The message has 59 characters and fits in 200 bytes, so it comes whole. The length does not
  // count the closing NUL.
  EXPECT_EQ(driver->ask("copy 200", "copy"),
            "copy 59 a frame has 1024 bytes (128x64 pixels, one bit each), not 7");
  // Twelve bytes hold the 11 characters of "a frame has" and the NUL, while the length stays 59. A
  // caller can tell from a length not below its buffer's size that the text was cut.
  EXPECT_EQ(driver->ask("copy 12", "copy"), "copy 59 a frame has") << "cut, NUL-ended";
  EXPECT_EQ(driver->ask("copy 0", "copy"), "copy 59") << "the length alone";
}

TEST_F(ClibEndToEndTest, AThreadWaitingForKeysWithoutATimeoutIsWoken) {
  auto panel = StartPanel();
  auto driver = StartDriver();
  ASSERT_EQ(driver->ask("open", ""), "opened");
  EXPECT_EQ(driver->ask("woken-wait", "woken"), "woken 2") << "VELQUON_KEY_WOKEN";
  // Had the wake stayed pending, this look would report it again instead of finding nothing.
  EXPECT_EQ(driver->ask("key 0", ""), "nokey") << "one wake ends one wait";
  // A key that is there is given before the wake.
  panel->ask("tap 23", "ok");
  EXPECT_EQ(driver->ask("key 20000", "key").substr(0, 15), "key press 0 23 ");
  EXPECT_EQ(driver->ask("close", ""), "closed");
}

TEST_F(ClibEndToEndTest, ARotationThePanelHasAlreadyChangesNothing) {
  auto panel = StartPanel();
  auto driver = StartDriver();
  ASSERT_EQ(driver->ask("open", ""), "opened");
  // A block of 30 x 12 pixels in the top left corner. Turned by half a circle it lies at the
  // bottom right, from x = 128 - 30 = 98 and y = 64 - 12 = 52.
  const std::string picture = Frame([](int x, int y) { return x < 30 && y < 12; });
  const std::string turned = Frame([](int x, int y) { return x >= 98 && y >= 52; });
  ASSERT_EQ(driver->ask("frame " + picture, ""), "ok");
  ASSERT_EQ(GlassBecomes(*panel, picture), picture);
  // The panel takes the reports in order: once the LEDs that follow are there, so is whatever
  // the rotation sent.
  EXPECT_EQ(driver->ask("rotate 0", ""), "ok");
  EXPECT_EQ(driver->ask("leds 0x01", ""), "ok");
  ASSERT_EQ(LedsBecome(*panel, "10000"), "leds 10000");
  EXPECT_EQ(Glass(*panel), picture) << "upright stays upright";
  // The same rotation is asked for twice: if the second request turned the picture once more, it
  // would be upright again.
  EXPECT_EQ(driver->ask("rotate 1", ""), "ok");
  EXPECT_EQ(driver->ask("rotate 1", ""), "ok");
  // The mask differs from the one before. With LEDs that already showed the awaited value, the
  // wait would end before the panel had taken the rotations.
  EXPECT_EQ(driver->ask("leds 0x03", ""), "ok");
  ASSERT_EQ(LedsBecome(*panel, "11000"), "leds 11000");
  EXPECT_EQ(Glass(*panel), turned) << "turned once, not turned back";
}

TEST_F(ClibEndToEndTest, APanelOpensByItsLocation) {
  auto panel = StartPanel();
  auto driver = StartDriver();
  const std::string entry = driver->ask("list", "panel ");
  ASSERT_EQ(driver->next("end"), "end");
  const std::size_t at = entry.find(" location=");
  ASSERT_NE(at, std::string::npos) << entry;
  // The value starts after the 10 characters of " location=" and runs to the next space, hence the
  // end less at and 10 for its length. At the end of the line find gives npos, and substr then
  // takes all that is left.
  const std::string location = entry.substr(at + 10, entry.find(' ', at + 10) - at - 10);
  EXPECT_EQ(location, Runtime.path() + "/velquon") << "a socket panel's directory";
  // The location is the directory and the path is the socket inside it. A panel that starts again
  // gets a new path in the same directory, so a program can keep the location to find it by.
  EXPECT_EQ(entry.find(" path=" + location + " "), std::string::npos) << "not its path";
  EXPECT_EQ(driver->ask("open " + location, ""), "opened");
  EXPECT_TRUE(Eventually(
      [&] { return panel->ask("status", "status").find("connected=1") != std::string::npos; }));
}

TEST_F(ClibEndToEndTest, ASecondHandleInTheSameProgramIsToldThatTheProgramHasThePanel) {
  auto panel = StartPanel();
  auto driver = StartDriver();
  ASSERT_EQ(driver->ask("open", ""), "opened");
  const std::string entry = driver->ask("list", "panel ");
  EXPECT_NE(entry.find(" usable=0 problem=this program already has it open"), std::string::npos)
      << entry;
  EXPECT_EQ(driver->next("end"), "end");
  // The driver opens the second handle before it closes the first.
  const std::string refused = driver->ask("open", "");
  EXPECT_EQ(refused.rfind("error a panel cannot be used: ", 0), 0u) << refused;
  EXPECT_NE(refused.find(": this program already has it open"), std::string::npos) << refused;
  // A program that holds the panel itself must not be sent looking for another one; the next test
  // covers a holder that really is another program.
  EXPECT_EQ(refused.find("another program"), std::string::npos) << refused;
  EXPECT_EQ(driver->ask("kind", "kind"), "kind 4") << "VELQUON_ERROR_BUSY";
}

TEST_F(ClibEndToEndTest, APanelHeldByAnotherProgramIsListedWithItsHolderAndNotTaken) {
  auto panel = StartPanel();
  auto holder = StartDriver();
  // The holder has the panel before the second driver starts, so the listing and the refusal below
  // both meet a panel that is taken.
  ASSERT_EQ(holder->ask("open", ""), "opened");
  auto other = StartDriver();
  const std::string entry = other->ask("list", "panel ");
  EXPECT_NE(entry.find(" usable=0 problem="), std::string::npos) << entry;
  EXPECT_NE(entry.find(std::to_string(holder->pid())), std::string::npos)
      << "the holder is named: " << entry;
  EXPECT_EQ(other->next("end"), "end");
  const std::string refused = other->ask("open", "");
  EXPECT_EQ(refused.rfind("error a panel cannot be used: ", 0), 0u) << refused;
  EXPECT_NE(refused.find(std::to_string(holder->pid())), std::string::npos) << refused;
  EXPECT_EQ(other->ask("kind", "kind"), "kind 4") << "VELQUON_ERROR_BUSY";
}

TEST_F(ClibEndToEndTest, AnOpenHandleGivesAPanelThatComesBackWhatWasWrittenMeanwhile) {
  auto panel = StartPanel();
  auto driver = StartDriver();
  ASSERT_EQ(driver->ask("open", ""), "opened");
  const std::string first = Frame([](int x, int y) { return x == y; });
  ASSERT_EQ(driver->ask("frame " + first, ""), "ok");
  ASSERT_EQ(GlassBecomes(*panel, first), first);

  panel->ask("quit", "ok");
  ASSERT_TRUE(panel->waitForExit());
  // The frame below must be written after the handle has noticed the loss; otherwise it could go
  // to the old connection and prove nothing about being kept. The space after the 0 belongs to the
  // prefix, as more text follows when the panel is away.
  EXPECT_TRUE(
      Eventually([&] { return driver->ask("attached", "attached").rfind("attached 0 ", 0) == 0; }));
  // A picture unlike the first, so that a handle that brought back the old frame would fail.
  const std::string meanwhile = Frame([](int x, int y) { return (x + y) % 5 == 0; });
  EXPECT_EQ(driver->ask("frame " + meanwhile, ""), "ok")
      << "a frame is kept while the panel is away";
  EXPECT_EQ(driver->ask("leds 0x11", ""), "ok");

  // A new process in the same runtime directory. The driver is not told to open anything: the
  // handle it already has must find this panel and bring it up to date.
  auto again = StartPanel();
  EXPECT_EQ(GlassBecomes(*again, meanwhile), meanwhile);
  EXPECT_EQ(LedsBecome(*again, "10001"), "leds 10001");
  EXPECT_EQ(driver->ask("attached", "attached"), "attached 1");
}

// On a shared panel (a socket panel of protocol version 2 in the test's process, as the panel
// service is one): the screen told, the ask to be shown, and shown and hidden read as events.
TEST_F(ClibEndToEndTest, AScreenIsToldAndItsShowingAndHidingAreReadBesideTheKeys) {
  using hid::socketpanel::FrameKind;
  const std::string directory = Runtime.path() + "/velquon";
  // No velquon-panel runs in this test to make the directory, so the test does. The mode matters:
  // a directory that group or others can get into is treated as unfit, and nothing in it is
  // listed.
  ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
  testsupport::ScreenPanel panel(directory, hid::socketpanel::kScreenMessagesVersion, true);
  // Sends one report with the toggle bit at 0 and no repeat. Nothing tells the program that the
  // key went up, so the release it reads comes by itself after a while.
  const auto press = [&](int command) {
    const auto report = emulator::rc5InputReport(0, command, false);
    ASSERT_TRUE(
        panel.send(hid::socketpanel::encodeFrame(FrameKind::Report, report.data(), report.size())));
  };
  auto driver = StartDriver();
  ASSERT_EQ(driver->ask("open", ""), "opened");
  press(17);
  EXPECT_EQ(driver->ask("key 20000", "key"), "key press 0 17 0")
      << "before the program asks, the panel's notice is no event";
  EXPECT_EQ(driver->ask("key 20000", "key"), "key release 0 17 0");

  // The priorities run from 0, background, to 3, alert, so 4 is the first one past the end.
  EXPECT_EQ(driver->ask("screen 4 0 x", ""),
            "error no priority 4: a screen's priority is background, info, foreground or alert "
            "(VELQUON_PRIORITY_BACKGROUND to _ALERT)");
  // The bytes FF and FE do not occur in UTF-8 at all.
  EXPECT_EQ(driver->ask("screen 1 0 \xFF\xFE", ""), "error a screen's name is UTF-8 text");
  EXPECT_EQ(driver->ask("screen 3 4000 Türklingel", ""), "ok");
  EXPECT_EQ(driver->ask("shownow", ""), "ok");
  // The frames come in the order they were sent, so once the ask to be shown is the last one, the
  // screen's settings before it have arrived too and can be counted.
  ASSERT_TRUE(Eventually([&] { return panel.framesOf(0).back().kind == FrameKind::ShowNow; }));
  std::vector<hid::socketpanel::Frame> screens;
  for (const auto& frame : panel.framesOf(0))
    if (frame.kind == FrameKind::Screen) screens.push_back(frame);
  ASSERT_EQ(screens.size(), 1u) << "the refused settings were not told";
  const auto told = hid::socketpanel::decodeScreen(screens[0]);
  ASSERT_TRUE(told);
  EXPECT_EQ(*told, (hid::socketpanel::ScreenRequest{hid::socketpanel::ScreenPriority::Alert, 4000,
                                                    "Türklingel"}));

  EXPECT_EQ(driver->ask("key 20000", ""), "screen shown 0 0 0")
      << "the panel told it before the program asked: told at once";
  // In the order they came, beside a key (which goes up by itself only later).
  ASSERT_TRUE(panel.send(hid::socketpanel::encodeVisibility(false)));
  // Hidden and then shown again ends where it began, yet both must be read: the changes are queued
  // one by one and not reduced to the latest state.
  ASSERT_TRUE(panel.send(hid::socketpanel::encodeVisibility(true)));
  press(18);
  EXPECT_EQ(driver->ask("key 20000", ""), "screen hidden 0 0 0");
  EXPECT_EQ(driver->ask("key 20000", ""), "screen shown 0 0 0");
  EXPECT_EQ(driver->ask("key 20000", ""), "key press 0 18 0");
}

}  // namespace

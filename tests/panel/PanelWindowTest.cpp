// The virtual panel window in-process: the remote's transmitter (toggle bit, held-key repeat), the
// keyboard (its own autorepeat is no new press), and the panel as a program sees it over its
// socket (the receiver passes codes on only while on and held; the glass and LEDs follow the
// reports).

#include "backends/socket/SocketHidBackend.h"
#include "panel/GlassView.h"
#include "panel/LampRow.h"
#include "panel/PanelWindow.h"
#include "panel/Rc5Transmitter.h"
#include "panel/RemoteButtons.h"
#include "panel/RemoteControl.h"
#include "panel/VirtualPanelHost.h"
#include "panel/WindowPlacement.h"
#include "tests/support/PrivateDirectory.h"
#include "tests/support/WaitFor.h"

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace {

// Checks the panel from both ends: what a key press sends out, and what a connected program's
// reports change on it. Presses go through the transmitter, whose signal a Recorder collects
// together with the toggle and the delivery result. The fixture joins host and window over a
// private runtime directory, and a program attaches to that host through the socket backend.
// Effects that cross the socket or hang on a timer need the event loop, so the tests wait with
// qWaitFor before they check them. The placement arithmetic is tested as a table, without a
// window.
struct Code {
  int command;
  bool toggle;
  bool delivered;
};

// Records what the transmitter sends.
struct Recorder {
  explicit Recorder(Rc5Transmitter& transmitter) {
    QObject::connect(&transmitter, &Rc5Transmitter::transmitted, &transmitter,
                     [this](int command, bool toggle, bool delivered) {
                       Codes.push_back({command, toggle, delivered});
                     });
  }
  bool WaitForCount(std::size_t count) {
    return QTest::qWaitFor([&] { return Codes.size() >= count; }, testsupport::kSafetyNetMs);
  }
  std::vector<Code> Codes;
};

TEST(Rc5Transmitter, EachPressFlipsTheToggleAndAHeldKeyRepeatsItUntilReleased) {
  // The callback takes the receiver's place. It accepts address 0 alone, so a delivered code also
  // shows that the transmitter passed on the address it was built with.
  Rc5Transmitter transmitter(0, [](int address, int, bool) { return address == 0; });
  Recorder sent(transmitter);

  transmitter.press(20);
  ASSERT_EQ(sent.Codes.size(), 1u) << "the first code goes out at once";
  EXPECT_EQ(sent.Codes[0].command, 20);
  EXPECT_TRUE(sent.Codes[0].toggle) << "the first press carries toggle 1";
  EXPECT_TRUE(sent.Codes[0].delivered);
  transmitter.press(20);
  EXPECT_EQ(sent.Codes.size(), 1u) << "the same key again while held is no new press";

  // Four codes are the immediate one and three repeats.
  ASSERT_TRUE(sent.WaitForCount(4)) << "a held key repeats";
  for (const Code& code : sent.Codes) {
    EXPECT_EQ(code.command, 20);
    EXPECT_TRUE(code.toggle) << "repeats keep the toggle bit";
  }
  transmitter.release(21);
  EXPECT_EQ(transmitter.heldCommand(), 20) << "releasing another key changes nothing";
  transmitter.release(20);
  const std::size_t afterRelease = sent.Codes.size();
  // Three repeat periods give a timer that was still running the time to send again.
  QTest::qWait(3 * Rc5Transmitter::kRepeatMs);
  EXPECT_EQ(sent.Codes.size(), afterRelease) << "released: no more codes";

  transmitter.press(5);
  EXPECT_FALSE(sent.Codes.back().toggle) << "the next press flips the toggle bit";
  // Key 5 is still held here. Taking over counts as a new press, so the toggle goes from 0 back to
  // 1, and the later release of 5 must leave 6 held.
  transmitter.press(6);
  EXPECT_EQ(sent.Codes.back().command, 6) << "another key takes over";
  EXPECT_TRUE(sent.Codes.back().toggle);
  transmitter.release(5);
  EXPECT_EQ(transmitter.heldCommand(), 6);
  transmitter.releaseAll();
  EXPECT_EQ(transmitter.heldCommand(), -1);
}

// The demo window's frame as it places itself.
const QRect kDemoFrame(401, 242, 346, 220);

// One row of the placement table. The name also becomes the test's name, so it has to be unique
// and free of spaces; an empty expected value means that no place fits.
struct PlacementCase {
  const char* name;
  QRect available;
  QRect other;
  QSize frame;
  std::optional<QPoint> expected;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const PlacementCase& c, std::ostream* out) {
  *out << c.name;
}

class PlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTest, BesideTheOtherWindowOnTheScreenOrNowhere) {
  const PlacementCase& c = GetParam();
  const std::optional<QPoint> place = placement::besideWindow(c.available, c.other, c.frame);
  // Stops the test when just one side has a value, so neither optional is dereferenced while
  // empty.
  ASSERT_EQ(place.has_value(), c.expected.has_value());
  if (!place) return;
  EXPECT_EQ(*place, *c.expected);
  // These checks hold for any placement, so they also catch a wrong expected value in the table.
  const QRect frame(*place, c.frame);
  EXPECT_TRUE(c.available.contains(frame)) << "on the screen";
  EXPECT_FALSE(frame.intersects(c.other)) << "clear of the other window";
}

// The expected points leave a gap of 8 pixels. The demo frame ends at 401 + 346 = 747, so the
// place to its right starts at 755; a frame 760 high on a screen of 800 can start no lower than
// 40. To the left of a window at 900, a frame 500 wide starts at 900 - 8 - 500 = 392. In the last
// case 755 + 851 passes 1280, 401 - 8 - 851 is negative, 470 + 578 passes 800 and 242 - 8 - 578 is
// negative, so no side is left.
INSTANTIATE_TEST_SUITE_P(
    Screens, PlacementTest,
    ::testing::Values(
        // To the right, moved up as far as needed to stay on the screen.
        PlacementCase{
            "RightOfTheDemoMovedUp", {0, 0, 1280, 800}, kDemoFrame, {500, 760}, QPoint(755, 40)},
        PlacementCase{"RightOfTheDemoLevelWithIt",
                      {0, 0, 1920, 1080},
                      kDemoFrame,
                      {851, 578},
                      QPoint(755, 242)},
        PlacementCase{"LeftWhenTheRightIsTooNarrow",
                      {0, 0, 1280, 800},
                      {900, 100, 346, 220},
                      {500, 700},
                      QPoint(392, 100)},
        PlacementCase{
            "BelowAWideWindow", {0, 0, 1280, 800}, {0, 0, 1280, 200}, {600, 500}, QPoint(0, 208)},
        PlacementCase{"AboveAWindowAtTheBottom",
                      {0, 0, 1280, 800},
                      {0, 500, 1280, 300},
                      {600, 400},
                      QPoint(0, 92)},
        PlacementCase{
            "WithinAPanelBarAtTheTop", {0, 30, 1280, 770}, kDemoFrame, {500, 760}, QPoint(755, 40)},
        PlacementCase{"NowhereTooLarge", {0, 0, 1280, 800}, kDemoFrame, {851, 578}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

class PanelWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* sealed = std::getenv("XDG_RUNTIME_DIR")) Sealed = sealed;
    ::setenv("XDG_RUNTIME_DIR", Runtime.path().c_str(), 1);
    std::string error;
    ASSERT_TRUE(Host.start(error)) << error;
    Window.show();
  }
  // The process's own runtime directory again (the gtest main's), never the machine's.
  void TearDown() override { ::setenv("XDG_RUNTIME_DIR", Sealed.c_str(), 1); }
  std::string Sealed;

  // Connects as a program does, through the socket backend.
  std::unique_ptr<hid::Connection> Attach() {
    hid::SocketHidBackend backend(Runtime.path() + "/velquon");
    const std::vector<hid::InterfaceInfo> listed = backend.enumerate();
    EXPECT_EQ(listed.size(), 1u);
    if (listed.empty()) return nullptr;
    std::string error;
    auto connection = backend.open(listed[0], error);
    EXPECT_TRUE(connection) << error;
    EXPECT_TRUE(QTest::qWaitFor([&] { return Host.isConnected(); }, testsupport::kSafetyNetMs));
    return connection;
  }
  static void Write(hid::Connection& connection, std::vector<quint8> report) {
    report.resize(8);
    ASSERT_TRUE(connection.write(report.data(), report.size()));
  }

  // The order of these members matters: they are destroyed in reverse, so the window goes before
  // the host it refers to, and the directory goes last.
  testsupport::PrivateDirectory Runtime;
  VirtualPanelHost Host;
  PanelWindow Window{Host};
};

// A second program refused is told in the status bar while the panel is held; once the holder has
// gone, the status bar says so, not what the notice said about the program before.
TEST_F(PanelWindowTest, ARefusalIsToldUntilTheHolderGoes) {
  std::unique_ptr<hid::Connection> holder = Attach();
  ASSERT_TRUE(holder);
  hid::SocketHidBackend second(Runtime.path() + "/velquon");
  const std::vector<hid::InterfaceInfo> listed = second.enumerate();
  ASSERT_EQ(listed.size(), 1u);
  std::string error;
  EXPECT_FALSE(second.open(listed[0], error));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Window.statusBar()->currentMessage().contains("refused a second program"); },
      5000));
  holder.reset();
  const auto waiting = [&] {
    for (const QLabel* label : Window.statusBar()->findChildren<QLabel*>())
      if (label->text().startsWith("Waiting for a program")) return true;
    return false;
  };
  ASSERT_TRUE(QTest::qWaitFor(waiting, 5000));
  EXPECT_EQ(Window.statusBar()->currentMessage().toStdString(), "")
      << "the notice hides that it is free";
}

TEST_F(PanelWindowTest, KeyboardKeysPressRemoteKeysAndTheirAutorepeatIsNoNewPress) {
  Recorder sent(Window.transmitter());
  QTest::keyPress(&Window, Qt::Key_Up);
  ASSERT_EQ(sent.Codes.size(), 1u);
  EXPECT_EQ(sent.Codes[0].command, 20);
  EXPECT_FALSE(sent.Codes[0].delivered) << "no program holds the panel";
  EXPECT_TRUE(Window.remote().button(20)->property("down").toBool()) << "the key shows held";
  const bool toggle = sent.Codes[0].toggle;
  for (int i = 0; i < 3; ++i) {
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(&Window, &repeat);
    QKeyEvent repeatUp(QEvent::KeyRelease, Qt::Key_Up, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(&Window, &repeatUp);
  }
  EXPECT_EQ(Window.transmitter().heldCommand(), 20) << "autorepeat releases are not releases";
  for (const Code& code : sent.Codes) EXPECT_EQ(code.toggle, toggle);
  QTest::keyRelease(&Window, Qt::Key_Up);
  EXPECT_EQ(Window.transmitter().heldCommand(), -1);
  EXPECT_FALSE(Window.remote().button(20)->property("down").toBool());

  struct Case {
    Qt::Key key;
    int command;
  };
  for (const Case& c : {Case{Qt::Key_Down, 21}, Case{Qt::Key_Left, 22}, Case{Qt::Key_Right, 23},
                        Case{Qt::Key_0, 0}, Case{Qt::Key_7, 7}, Case{Qt::Key_Return, 87},
                        Case{Qt::Key_I, 15}, Case{Qt::Key_Backspace, 34}}) {
    QTest::keyClick(&Window, c.key);
    EXPECT_EQ(sent.Codes.back().command, c.command) << c.command;
  }
  const std::size_t count = sent.Codes.size();
  QTest::keyClick(&Window, Qt::Key_X);
  EXPECT_EQ(sent.Codes.size(), count) << "other keys send nothing";
}

// Every key of the panel's remote (the protocol's table, which the service's screen keys are in)
// has a button that sends its command, and no keyboard key presses two of them.
TEST_F(PanelWindowTest, EveryKeyOfTheRemoteHasAButtonAndAKeyboardKeyOfItsOwn) {
  Recorder sent(Window.transmitter());
  std::set<int> keyboardKeys;
  for (const protocol::RemoteKey& key : protocol::kRemoteKeys) {
    QAbstractButton* button = Window.remote().button(key.command);
    ASSERT_NE(button, nullptr) << "no button for " << key.name;
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_FALSE(sent.Codes.empty());
    EXPECT_EQ(sent.Codes.back().command, key.command) << key.name;
    const RemoteButton* shown = remotebuttons::forCommand(key.command);
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(shown->keyboardKeys.empty()) << key.name;
    for (int keyboardKey : shown->keyboardKeys)
      EXPECT_TRUE(keyboardKeys.insert(keyboardKey).second) << key.name << ": keyboard key taken";
  }
}

TEST_F(PanelWindowTest, TheReceiverPassesCodesOnOnlyWhileOnAndHeld) {
  EXPECT_FALSE(Host.receiveRemoteCode(0, 20, true)) << "nobody holds the panel";
  auto program = Attach();
  ASSERT_TRUE(program);
  EXPECT_FALSE(Host.receiveRemoteCode(0, 20, true)) << "the receiver is off";
  Write(*program, {0x0C, 0x01});
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return Host.panel().isRc5ModeOn(); }, testsupport::kSafetyNetMs));

  Recorder sent(Window.transmitter());
  QTest::mouseClick(Window.remote().button(23), Qt::LeftButton);
  ASSERT_EQ(sent.Codes.size(), 1u);
  EXPECT_TRUE(sent.Codes[0].delivered);
  quint8 report[8] = {};
  ASSERT_EQ(program->read(report, sizeof report, 2000), 8);
  const auto expected =
      emulator::rc5InputReport(PanelWindow::kRc5Address, 23, sent.Codes[0].toggle);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), report));

  program.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Host.isConnected(); }, testsupport::kSafetyNetMs));
  EXPECT_FALSE(Host.receiveRemoteCode(0, 23, false)) << "let go: nobody to send to";
}

TEST_F(PanelWindowTest, TheGlassAndTheLampsFollowTheReports) {
  auto program = Attach();
  ASSERT_TRUE(program);
  Write(*program, {0x04, 0x01});                     // LCD mode on
  Write(*program, {0x01, 0x01});                     // I2C mode on
  Write(*program, {0x02, 0xC2, 0x70, 0xDF & 0x7B});  // left half selected; LEDs 3 and 5 lit
  Write(*program, {0x05, 0x01, 0x3F});               // display on
  Write(*program, {0x05, 0x03, 0xC0, 0x40 + 5, 0xB8 + 2});
  Write(*program, {0x05, 0x81, 0x81});  // column 5, page 2: rows 16 and 23
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return Window.glassView().glass().pixel(5, 23) == 0xFF000000u; },
                      testsupport::kSafetyNetMs));
  const QImage glass = Window.glassView().glass();
  EXPECT_EQ(glass.pixel(5, 16), 0xFF000000u);
  EXPECT_NE(glass.pixel(5, 17), 0xFF000000u);
  EXPECT_NE(glass.pixel(6, 16), 0xFF000000u);
  for (int led = 1; led <= 5; ++led)
    EXPECT_EQ(Window.lamps().isLit(led), led == 3 || led == 5) << "LED " << led;
  // What the window shows: the dot at four times its size, dark on the backlight.
  // Rendered straight into an image of the screen's format (grab() would convert a large pixmap).
  QImage shown(Window.glassView().size(), QImage::Format_ARGB32_Premultiplied);
  shown.fill(Qt::transparent);
  Window.glassView().render(&shown);
  const QPoint dot(GlassView::kBezel + 5 * GlassView::kScale + 1,
                   GlassView::kBezel + 16 * GlassView::kScale + 1);
  const QPoint unlit(dot.x(), dot.y() + GlassView::kScale);
  EXPECT_LT(qGray(shown.pixel(dot)), 60);
  EXPECT_GT(qGray(shown.pixel(unlit)), 120);
}

// The black pixels of a picture.
std::set<std::pair<int, int>> BlackPixels(const QImage& image) {
  std::set<std::pair<int, int>> black;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0x00FFFFFF) == 0) black.insert({x, y});
  return black;
}

// Accepts the file dialog with this file name as soon as the dialog is up.
void AcceptFileDialogWith(const QString& path) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, poll, [poll, path] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    dialog->selectFile(path);
    QMetaObject::invokeMethod(dialog, "accept");  // a slot, protected in QFileDialog
    poll->deleteLater();
  });
  poll->start(10);
}

QByteArray Contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(PanelWindowTest, CtrlSSavesWhatTheGlassShows) {
  auto program = Attach();
  ASSERT_TRUE(program);
  Write(*program, {0x04, 0x01});              // LCD mode on
  Write(*program, {0x01, 0x01});              // I2C mode on
  Write(*program, {0x02, 0xC2, 0x70, 0xDF});  // left half selected
  Write(*program, {0x05, 0x01, 0x3F});        // display on
  Write(*program, {0x05, 0x03, 0xC0, 0x40 + 5, 0xB8 + 2});
  Write(*program, {0x05, 0x81, 0x81});  // column 5, page 2: rows 16 and 23
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return Window.glassView().glass().pixel(5, 23) == 0xFF000000u; },
                      testsupport::kSafetyNetMs));
  const std::set<std::pair<int, int>> lit = {{5, 16}, {5, 23}};

  // The shortcut, the dialog, and a PBM of the glass: lit pixels black.
  const QString pbm = QString::fromStdString(Runtime.path() + "/glass.pbm");
  AcceptFileDialogWith(pbm);
  QTest::keyClick(&Window, Qt::Key_S, Qt::ControlModifier);
  const QByteArray written = Contents(pbm);
  EXPECT_TRUE(written.startsWith("P4\n128 64\n")) << written.left(16).toStdString();
  EXPECT_EQ(written.size(), 10 + 16 * 64);
  EXPECT_EQ(BlackPixels(QImage(pbm)), lit);
  EXPECT_TRUE(Window.statusBar()->currentMessage().contains(pbm))
      << Window.statusBar()->currentMessage().toStdString();

  // The same from the glass's context menu; another format by its suffix.
  ASSERT_EQ(Window.glassView().contextMenuPolicy(), Qt::ActionsContextMenu);
  ASSERT_EQ(Window.glassView().actions().size(), 1);
  const QString png = QString::fromStdString(Runtime.path() + "/glass.png");
  AcceptFileDialogWith(png);
  Window.glassView().actions().front()->trigger();
  EXPECT_TRUE(Contents(png).startsWith("\x89PNG"));
  EXPECT_EQ(BlackPixels(QImage(png)), lit);

  // A name without a picture format's suffix: PBM.
  QString error;
  const QString plain = QString::fromStdString(Runtime.path() + "/glass");
  ASSERT_TRUE(Window.saveGlass(plain, error)) << error.toStdString();
  EXPECT_TRUE(Contents(plain).startsWith("P4\n128 64\n"));

  const QString nowhere = QString::fromStdString(Runtime.path() + "/no/such/glass.pbm");
  EXPECT_FALSE(Window.saveGlass(nowhere, error));
  EXPECT_TRUE(error.startsWith("Cannot write " + nowhere + ": ")) << error.toStdString();
}

// The real window, with its fonts and keys, beside the demo's: on a screen of 1280x800 in one of
// its smaller layouts, on one of 1920x1080 at full size.
TEST_F(PanelWindowTest, FitsBesideTheDemoOnScreensFrom1280x800) {
  const struct {
    QRect available;
    int glassScale;
  } screens[] = {{{0, 0, 1280, 800}, 3}, {{0, 0, 1920, 1080}, GlassView::kScale}};
  for (const auto& screen : screens) {
    SCOPED_TRACE(std::to_string(screen.available.width()));
    bool fits = false;
    const auto window = PanelWindow::placedBeside(Host, screen.available, kDemoFrame, fits);
    ASSERT_TRUE(fits);
    EXPECT_EQ(window->glassView().scale(), screen.glassScale);
    // size() leaves out the window manager's frame while pos() includes it, so the allowance is
    // added before comparing.
    const QRect frame(window->pos(), window->size() + PanelWindow::kFrameAllowance);
    EXPECT_TRUE(screen.available.contains(frame));
    EXPECT_FALSE(frame.intersects(kDemoFrame));
  }
}

// Started with the program that takes it, the panel takes the keyboard back once when that
// program's window comes up, and only then.
TEST_F(PanelWindowTest, TakesTheKeyboardBackOnceFromTheWindowOfTheProgramThatTookIt) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "keeping the keyboard" : "by default");
    PanelWindow window(Host);
    if (keep) window.keepKeyboardWhenTaken();
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto program = Attach();
    ASSERT_TRUE(program);
    // The program's window, which the window manager activates as it comes up.
    struct Demo : QWidget {
      bool WasActive = false;
      bool event(QEvent* event) override {
        if (event->type() == QEvent::WindowActivate) WasActive = true;
        return QWidget::event(event);
      }
    } demo;
    demo.show();
    demo.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return demo.WasActive; }, testsupport::kSafetyNetMs));
    if (keep) {
      EXPECT_TRUE(
          QTest::qWaitFor([&] { return window.isActiveWindow(); }, testsupport::kSafetyNetMs));
      Recorder sent(window.transmitter());
      ASSERT_NE(QGuiApplication::focusWindow(), nullptr);
      QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Down);
      ASSERT_EQ(sent.Codes.size(), 1u) << "the arrow key works the remote";
      EXPECT_EQ(sent.Codes[0].command, 21);
      // Once: a later change of window is the user's.
      demo.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&demo));
      QTest::qWait(100);
      EXPECT_FALSE(window.isActiveWindow());
    } else {
      QTest::qWait(100);
      EXPECT_FALSE(window.isActiveWindow());
    }
    program.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Host.isConnected(); }, testsupport::kSafetyNetMs));
  }
}

}  // namespace

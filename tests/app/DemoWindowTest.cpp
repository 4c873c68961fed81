// The demo window against a virtual panel: what it draws, what reaches the panel's glass, the
// remote-control menu driven by real RC5 input reports through the reader thread, and closing
// the window while handlers or hand-overs are under way.
#include "app/SurfaceCanvas.h"
#include "app/SurfaceView.h"
#include "app/Unit1.h"
#include "emulator/VirtualPanel.h"
#include "emulator/VirtualPanelDevice.h"
#include "hid/HidTrace.h"
#include "tests/support/DemoSurface.h"
#include "tests/support/InputCounter.h"
#include "tests/support/VirtualHidFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::kBlack;
using testsupport::kMenuCaptions;
using testsupport::kWhite;
using testsupport::OnlyBlackAndWhite;

const QString kTitle = QStringLiteral("Velquon+IR Demo");

using Report = std::vector<quint8>;

// Runs a function once in every pass of the event loop while started: an event that posts itself
// again each time it is handled, so that it comes once per processing of pending events.
class EventLoopProbe : public QObject {
 public:
  explicit EventLoopProbe(std::function<void()> onPass) : FOnPass(std::move(onPass)) {}
  void Start() {
    FActive = true;
    Post();
  }
  void Stop() { FActive = false; }

 protected:
  void customEvent(QEvent* event) override {
    if (event->type() != kType) return;
    FPosted = false;
    if (!FActive) return;
    FOnPass();
    if (FActive) Post();
  }

 private:
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 71);
  void Post() {
    if (FPosted) return;
    FPosted = true;
    QCoreApplication::postEvent(this, new QEvent(kType));
  }
  std::function<void()> FOnPass;
  bool FActive = false;
  bool FPosted = false;
};

// The menu as the surface shows it: the entry in each grid cell (column i, row j at i + 4j; -1
// for an empty cell, -2 for one that shows no icon) and the inverted cell (-1 for none, -2 for
// more than one).
struct MenuScreen {
  std::array<int, 8> Cells{};
  int SelectedCell = -1;
  int Selected() const { return SelectedCell >= 0 ? Cells[SelectedCell] : -1; }
  int FirstVisible() const { return Cells[0]; }
};

// The window's input reports are counted: the trace comes on the window's thread.
class DemoWindowTest : public testsupport::VirtualHidFixture {
 protected:
  void SetUp() override {
    QString why;
    ASSERT_TRUE(TSurfaceCanvas::PanelFontAvailable(&why)) << why.toStdString();
    VirtualHidFixture::SetUp();
    hid::setTraceListener(&Inputs);
  }

  void TearDown() override {
    Window.reset();
    hid::setTraceListener(nullptr);
    VirtualHidFixture::TearDown();
  }

  void PlugPanel() {
    Device = Backend->plug(0x07C0, 0x1501, 8);
    emulator::connectPanel(*Device, Panel);
  }

  void OpenWindow() {
    Window = std::make_unique<TForm1>();
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    if (Icons.empty()) {
      for (int n = 0; n < 16; ++n) {
        QImage icon(QStringLiteral(":/icons/menu%1.xpm").arg(n, 2, 10, QLatin1Char('0')));
        ASSERT_EQ(icon.size(), QSize(24, 24)) << "menu icon " << n;
        Icons.push_back(icon.convertToFormat(QImage::Format_ARGB32));
      }
    }
  }

  template <typename T>
  T* Control(const char* name) {
    T* control = Window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  TSurfaceView* Image1() { return Control<TSurfaceView>("Image1"); }
  const QImage& Surface() { return Image1()->Picture(); }
  // What the glass must show: the surface, turned by 180 degrees while "Rotate" is checked.
  QImage ExpectedGlass() {
    const QImage surface = Surface().convertToFormat(QImage::Format_RGB32);
    return Control<QCheckBox>("cbRotate")->isChecked() ? surface.mirrored(true, true) : surface;
  }

  void Click(const char* button) { Control<QAbstractButton>(button)->click(); }
  // A mouse click on the image at (x, y) of its own coordinates. (QTest's clicks take the point
  // (0, 0) for "the middle of the widget", so the events are made here.)
  void ClickImage(int x, int y) {
    TSurfaceView* image = Image1();
    const QPointF at(x, y);
    QMouseEvent press(QEvent::MouseButtonPress, at, image->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(image, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, image->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(image, &release);
  }

  // Two clicks on the image as the window system delivers them: each press and release reaches
  // the window, whose platform layer sees the second press come within the double-click interval
  // and hands the widget a double-click event in its place. Returns how many double-click events
  // the image got.
  int DoubleClickImage(QPoint first, QPoint second) {
    struct Counter : QObject {
      int DoubleClicks = 0;
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonDblClick) ++DoubleClicks;
        return false;
      }
    } counter;
    TSurfaceView* image = Image1();
    image->installEventFilter(&counter);
    QWindow* window = Window->windowHandle();
    int& time = QTest::lastMouseTimestamp;
    time += QTest::mouseDoubleClickInterval;  // no earlier click counts as the first
    for (const QPoint& at : {first, second}) {
      const QPointF local = image->mapTo(Window.get(), QPointF(at));
      const QPointF global = Window->mapToGlobal(local);
      time += 20;
      qt_handleMouseEvent(window, local, global, Qt::LeftButton, Qt::LeftButton,
                          QEvent::MouseButtonPress, Qt::NoModifier, time);
      qt_handleMouseEvent(window, local, global, Qt::NoButton, Qt::LeftButton,
                          QEvent::MouseButtonRelease, Qt::NoModifier, time);
      QCoreApplication::processEvents();
    }
    time += QTest::mouseDoubleClickInterval;
    image->removeEventFilter(&counter);
    return counter.DoubleClicks;
  }

  // Has the panel receive a remote-control key and waits until the window has handled it.
  void PressKey(int key, bool toggle, int address = 0) {
    const int before = Inputs.Count;
    ASSERT_TRUE(emulator::pressRemoteKey(*Device, *Panel, address, key, toggle));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Inputs.Count > before; }, testsupport::kSafetyNetMs))
        << "key " << key << " never reached the window";
  }

  MenuScreen ReadMenu() {
    const QImage& s = Surface();
    MenuScreen menu;
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 4; ++i) {
        const int x0 = 25 * i;
        const int y0 = 25 * j;
        const bool inverted = s.pixel(x0 + 24, y0 + 24) == kBlack;
        if (inverted) menu.SelectedCell = menu.SelectedCell == -1 ? i + 4 * j : -2;
        int shown = -2;
        for (int e = 0; e < 16 && shown == -2; ++e)
          if (CellShows(s, x0, y0, &Icons[e], inverted)) shown = e;
        if (shown == -2 && CellShows(s, x0, y0, nullptr, inverted)) shown = -1;
        menu.Cells[i + 4 * j] = shown;
      }
    return menu;
  }

  // Whether the 25x25 cell at (x0, y0) holds the icon (none: a blank cell), inverted or not.
  static bool CellShows(const QImage& s, int x0, int y0, const QImage* icon, bool inverted) {
    for (int v = 0; v < 25; ++v)
      for (int u = 0; u < 25; ++u) {
        const bool ink = icon && u < 24 && v < 24 && qAlpha(icon->pixel(u, v)) >= 128;
        if ((s.pixel(x0 + u, y0 + v) == kBlack) != (ink != inverted)) return false;
      }
    return true;
  }

  // The caption line, rows 51..63, holds exactly the text in bold from x 0.
  ::testing::AssertionResult CaptionShows(const QString& text) {
    TSurfaceCanvas expected(128, 13);
    expected.SetBold(true);
    expected.TextOut(0, 0, text);
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 128; ++x)
        if (Surface().pixel(x, 51 + y) != expected.Image().pixel(x, y))
          return ::testing::AssertionFailure() << "caption pixel " << x << "," << 51 + y
                                               << " differs from \"" << text.toStdString() << "\"";
    return ::testing::AssertionSuccess();
  }

  // The surface as a whole follows the menu's layout.
  void ExpectMenuLayout() {
    const QImage& s = Surface();
    ASSERT_TRUE(OnlyBlackAndWhite(s));
    for (int x = 0; x < 128; ++x) EXPECT_EQ(s.pixel(x, 50), kBlack) << "separator at x " << x;
    for (int y = 0; y < 50; ++y)
      for (int x = 100; x < 128; ++x)
        ASSERT_EQ(s.pixel(x, y), kWhite) << "right of the grid at " << x << "," << y;
    const MenuScreen menu = ReadMenu();
    ASSERT_GE(menu.SelectedCell, 0) << "exactly one inverted cell";
    for (int c = 0; c < 8; ++c) EXPECT_NE(menu.Cells[c], -2) << "cell " << c;
  }

  // Each frame write takes the frame into the component's shadow. A grey marker pixel in the
  // shadow tells whether a write came since it was set.
  static constexpr QRgb kShadowMarker = 0xFF808080;
  void MarkShadow() { LcdPanel->Bitmap().setPixel(127, 63, kShadowMarker); }
  bool ShadowWrittenSinceMark() { return LcdPanel->Bitmap().pixel(127, 63) != kShadowMarker; }
  // Counts a write that came since the mark, and sets the mark again.
  void CountShadowWrite(int& writes) {
    if (ShadowWrittenSinceMark()) ++writes;
    MarkShadow();
  }

  // What the glass shows once the panel is cleared or shut down.
  static QImage WhiteGlass() {
    QImage white(128, 64, QImage::Format_RGB32);
    white.fill(kWhite);
    return white;
  }

  std::vector<Report> LcdDataReports() {
    std::vector<Report> reports;
    for (const Report& r : Panel->reportLog())
      if (!r.empty() && r[0] == 0x05) reports.push_back(r);
    return reports;
  }

  std::shared_ptr<hid::VirtualHidBackend::Device> Device;
  std::shared_ptr<emulator::VirtualPanel> Panel =
      std::make_shared<emulator::VirtualPanel>(emulator::VirtualPanel::ReportLog::Kept);
  testsupport::InputCounter Inputs;
  std::unique_ptr<TForm1> Window;
  std::vector<QImage> Icons;
};

// --- The window as loaded -------------------------------------------------------------------

TEST_F(DemoWindowTest, ControlsAreThoseOfTheWindowDescription) {
  PlugPanel();
  OpenWindow();
  EXPECT_EQ(Window->windowTitle(), kTitle);
  EXPECT_EQ(Window->size(), QSize(338, 193));
  EXPECT_EQ(Window->minimumSize(), Window->maximumSize());

  struct Row {
    const char* name;
    const char* kind;
    QRect geometry;
    const char* text;
    const char* hint;
    bool checked;
  };
  const Row rows[] = {
      {"Image1", "TSurfaceView", {40, 8, 256, 128}, "", "", false},
      {"btnUpdate", "QPushButton", {40, 144, 89, 25}, "UpdateBitmap", "", false},
      {"cbRotate", "QCheckBox", {40, 172, 65, 17}, "Rotate", "", false},
      {"btnSreenEffect", "QPushButton", {216, 144, 81, 25}, "Draw Lines", "", false},
      {"btnClear", "QPushButton", {136, 144, 75, 25}, "Clear", "", false},
      {"cbLcdCopy", "QCheckBox", {136, 172, 161, 17}, "COPY MENU TO LCD", "", true},
      {"sbLed1", "QToolButton", {304, 88, 23, 22}, "", "Led1", false},
      {"sbLed2", "QToolButton", {304, 16, 23, 22}, "", "Led2 -  not connected", false},
      {"sbLed3", "QToolButton", {8, 112, 23, 22}, "", "Led3", false},
      {"sbLed4", "QToolButton", {8, 88, 23, 22}, "", "Led4", false},
      {"sbLed5", "QToolButton", {304, 112, 23, 22}, "", "Led5", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QWidget* control = Control<QWidget>(row.name);
    ASSERT_NE(control, nullptr);
    EXPECT_STREQ(control->metaObject()->className(), row.kind);
    EXPECT_EQ(control->geometry(), row.geometry);
    EXPECT_EQ(control->toolTip(), QString::fromLatin1(row.hint));
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
      EXPECT_EQ(button->text(), QString::fromLatin1(row.text));
      EXPECT_EQ(button->isChecked(), row.checked);
    }
    if (auto* lamp = qobject_cast<QToolButton*>(control)) {
      EXPECT_TRUE(lamp->isCheckable());
      EXPECT_FALSE(lamp->autoRaise());
      EXPECT_FALSE(lamp->autoExclusive());
      EXPECT_FALSE(lamp->icon().isNull());
    }
  }

  // Tab order over the controls that take the focus.
  std::vector<std::string> order;
  QWidget* w = Control<QWidget>("btnUpdate");
  for (int n = 0; n < 5; ++n) {
    order.push_back(w->objectName().toStdString());
    do w = w->nextInFocusChain();
    while (!(w->focusPolicy() & Qt::TabFocus));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"btnUpdate", "cbRotate", "btnSreenEffect", "btnClear",
                                             "cbLcdCopy"}));
}

// A button that is down shows its lamp lit (the glyph's left half), one that is up the lamp dark,
// a disabled one the glyph's grey right half.
TEST_F(DemoWindowTest, LampButtonsShowTheLampLitWhileDownDarkWhileUpAndGreyWhenDisabled) {
  OpenWindow();
  const struct {
    const char* name;
    const char* glyph;
  } rows[] = {{"sbLed1", "lamp-yellow"},
              {"sbLed2", "lamp-yellow"},
              {"sbLed3", "lamp-green"},
              {"sbLed4", "lamp-red"},
              {"sbLed5", "lamp-yellow"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const QImage glyph =
        QImage(QStringLiteral(":/glyphs/%1.xpm").arg(QString::fromLatin1(row.glyph)))
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(glyph.size(), QSize(32, 16));
    auto* button = Control<QToolButton>(row.name);
    const QIcon icon = button->icon();
    const auto picture = [&](QIcon::Mode mode, QIcon::State state) {
      return icon.pixmap(QSize(16, 16), 1.0, mode, state)
          .toImage()
          .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    EXPECT_EQ(picture(QIcon::Normal, QIcon::On), glyph.copy(0, 0, 16, 16));
    EXPECT_EQ(picture(QIcon::Disabled, QIcon::Off), glyph.copy(16, 0, 16, 16));
    EXPECT_EQ(picture(QIcon::Disabled, QIcon::On), glyph.copy(16, 0, 16, 16));

    // As the window shows the button: every pixel of the lamp dark while up, lit once down.
    const auto lamp = [&] {
      const QImage shown = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
      const QRect area =
          QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(16, 16), button->rect());
      return shown.copy(area);
    };
    const QImage up = lamp();
    Click(row.name);
    ASSERT_TRUE(button->isChecked());
    const QImage down = lamp();
    Click(row.name);
    // The lens (the glyph's opaque pixels) at the centre rows and columns of the lamp.
    int brighter = 0, lens = 0;
    for (int y = 4; y < 12; ++y)
      for (int x = 4; x < 12; ++x) {
        if (qAlpha(glyph.pixel(x, y)) == 0) continue;
        ++lens;
        const int dark = QColor(up.pixel(x, y)).value();
        const int lit = QColor(down.pixel(x, y)).value();
        if (lit >= dark + 60) ++brighter;
      }
    EXPECT_EQ(brighter, lens) << "the lamp of a button that is down is lit, of one up dark";
  }
}

TEST_F(DemoWindowTest, StartShowsTheMenuWithWinampSelectedInWindowAndOnThePanel) {
  PlugPanel();
  OpenWindow();
  ExpectMenuLayout();
  const MenuScreen menu = ReadMenu();
  EXPECT_EQ(menu.Cells, (std::array<int, 8>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(menu.SelectedCell, 0);
  EXPECT_TRUE(CaptionShows(QStringLiteral("Winamp")));
  // The inverted cell is the whole 25x25 square: its last column and row are black too, and the
  // rows of a cell end right above the separator.
  for (int k = 0; k < 25; ++k) {
    EXPECT_EQ(Surface().pixel(24, k), kBlack);
    EXPECT_EQ(Surface().pixel(k, 24), kBlack);
    EXPECT_EQ(Surface().pixel(25 + k, 24), kWhite);
  }
  EXPECT_EQ(Panel->glass(), ExpectedGlass());
  EXPECT_TRUE(Panel->isLcdModeOn());
}

TEST_F(DemoWindowTest, ImageShowsEverySurfacePixelAsASharpTwoByTwoBlock) {
  OpenWindow();
  Click("btnSreenEffect");
  const QImage shown = Image1()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shown.size(), QSize(256, 128));
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 256; ++x)
      ASSERT_EQ(shown.pixel(x, y), Surface().pixel(x / 2, y / 2)) << x << "," << y;
}

// --- Remote-control navigation, through real RC5 input reports -------------------------------

struct Step {
  int key;
  bool toggle;
  int selected;  // menu state afterwards
  int firstVisible;
  int titleKey;  // the key the caption names afterwards; -1: the plain caption
  int address = 0;
};

struct NavigationCase {
  const char* name;
  std::vector<Step> steps;
};

// Test listings name a case by its name rather than by its bytes.
void PrintTo(const NavigationCase& c, std::ostream* out) {
  *out << c.name;
}

class NavigationTest : public DemoWindowTest,
                       public ::testing::WithParamInterface<NavigationCase> {};

TEST_P(NavigationTest, KeysMoveTheSelectionAndScrollTheGrid) {
  PlugPanel();
  OpenWindow();
  int n = 0;
  for (const Step& step : GetParam().steps) {
    SCOPED_TRACE("step " + std::to_string(++n) + ": key " + std::to_string(step.key));
    PressKey(step.key, step.toggle, step.address);
    ExpectMenuLayout();
    const MenuScreen menu = ReadMenu();
    EXPECT_EQ(menu.Selected(), step.selected);
    EXPECT_EQ(menu.FirstVisible(), step.firstVisible);
    for (int c = 0; c < 8; ++c)
      EXPECT_EQ(menu.Cells[c], step.firstVisible + c <= 15 ? step.firstVisible + c : -1);
    EXPECT_TRUE(CaptionShows(QString::fromLatin1(kMenuCaptions[step.selected])));
    EXPECT_EQ(Window->windowTitle(), step.titleKey < 0 ? kTitle
                                                       : kTitle + QStringLiteral(" - RemoteKey:") +
                                                             QString::number(step.titleKey));
    EXPECT_EQ(Panel->glass(), ExpectedGlass());
    EXPECT_EQ(Panel->isLedLit(4), step.toggle);  // the component shows every toggle bit
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, NavigationTest,
    ::testing::Values(
        NavigationCase{"RowDownAgainAndAgain",
                       {{21, true, 4, 0, 21},
                        {21, false, 8, 4, 21},
                        {21, true, 12, 8, 21},
                        {21, false, 12, 8, 21}}},
        NavigationCase{"RowDownFromTheThirdRowToTheLast",
                       {{21, true, 4, 0, 21},
                        {21, false, 8, 4, 21},
                        {23, true, 9, 4, 23},
                        {21, false, 13, 8, 21},
                        {22, true, 12, 8, 22},
                        {20, false, 8, 8, 20},
                        {23, true, 9, 8, 23},
                        {23, false, 10, 8, 23},
                        {21, true, 14, 8, 21},
                        {20, false, 10, 8, 20},
                        {23, true, 11, 8, 23},
                        {21, false, 15, 8, 21}}},
        NavigationCase{"NextFromSevenScrollsDown",
                       {{23, true, 1, 0, 23},
                        {23, false, 2, 0, 23},
                        {23, true, 3, 0, 23},
                        {23, false, 4, 0, 23},
                        {23, true, 5, 0, 23},
                        {23, false, 6, 0, 23},
                        {23, true, 7, 0, 23},
                        {23, false, 8, 4, 23}}},
        NavigationCase{"PreviousFromFourScrollsBack",
                       {{21, true, 4, 0, 21},
                        {21, false, 8, 4, 21},
                        {20, true, 4, 4, 20},
                        {22, false, 3, 0, 22}}},
        NavigationCase{"UpFromTheBottomRowScrollsBackToTheTop",
                       {{21, true, 4, 0, 21},
                        {21, false, 8, 4, 21},
                        {21, true, 12, 8, 21},
                        {20, false, 8, 8, 20},
                        {20, true, 4, 4, 20},
                        {20, false, 0, 0, 20}}},
        NavigationCase{"OtherKeysOnlyNameThemselves",
                       {{12, true, 0, 0, 12},
                        {19, false, 0, 0, 19},
                        {24, true, 0, 0, 24},
                        {0, false, 0, 0, 0},
                        {127, true, 0, 0, 127}}},
        NavigationCase{"NoWrapAround",
                       {{22, true, 0, 0, 22},
                        {20, false, 0, 0, 20},
                        {21, true, 4, 0, 21},
                        {21, false, 8, 4, 21},
                        {21, true, 12, 8, 21},
                        {23, false, 13, 8, 23},
                        {23, true, 14, 8, 23},
                        {23, false, 15, 8, 23},
                        {23, true, 15, 8, 23},
                        {21, false, 15, 8, 21},
                        {20, true, 11, 8, 20}}},
        NavigationCase{"RepeatedToggleIsIgnored",
                       {{21, true, 4, 0, 21},
                        {23, true, 4, 0, 21},
                        {23, true, 4, 0, 21},
                        {23, false, 5, 0, 23}}},
        NavigationCase{"FirstKeyWithToggleZeroIsIgnored",
                       {{21, false, 0, 0, -1}, {23, false, 0, 0, -1}, {23, true, 1, 0, 23}}},
        NavigationCase{
            "AnyRemoteAddressActsAlike",
            {{23, true, 1, 0, 23, 5}, {23, false, 2, 0, 23, 31}, {22, true, 1, 0, 22, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DemoWindowTest, LedFourButtonFollowsHandledKeysOnlyAndKeepsAClickOverARepeat) {
  PlugPanel();
  OpenWindow();
  auto* sbLed4 = Control<QToolButton>("sbLed4");
  PressKey(23, true);
  EXPECT_TRUE(sbLed4->isChecked());
  EXPECT_TRUE(Panel->isLedLit(4));
  Click("sbLed4");  // the click puts LED 4 out
  EXPECT_FALSE(sbLed4->isChecked());
  EXPECT_FALSE(Panel->isLedLit(4));
  PressKey(23, true);  // a repeat: the component lights LED 4 again, the window ignores it
  EXPECT_TRUE(Panel->isLedLit(4));
  EXPECT_FALSE(sbLed4->isChecked());
  EXPECT_EQ(ReadMenu().Selected(), 1);
  PressKey(23, false);
  EXPECT_FALSE(sbLed4->isChecked());
  EXPECT_FALSE(Panel->isLedLit(4));
  PressKey(23, true);
  EXPECT_TRUE(sbLed4->isChecked());
  EXPECT_EQ(ReadMenu().Selected(), 3);
}

TEST_F(DemoWindowTest, WithoutLcdCopyKeysChangeOnlyTheWindowUntilUpdateBitmap) {
  PlugPanel();
  OpenWindow();
  Click("cbLcdCopy");
  ASSERT_FALSE(Control<QCheckBox>("cbLcdCopy")->isChecked());
  const QImage before = Panel->glass();
  Panel->clearLog();
  PressKey(23, true);
  EXPECT_EQ(ReadMenu().Selected(), 1);
  EXPECT_EQ(Panel->glass(), before);
  EXPECT_TRUE(LcdDataReports().empty());
  Click("btnUpdate");
  EXPECT_EQ(Panel->glass(), ExpectedGlass());
  // The other commands send regardless of the box.
  Click("btnClear");
  EXPECT_EQ(Panel->glass(), ExpectedGlass());
}

// --- Commands -------------------------------------------------------------------------------

TEST_F(DemoWindowTest, ClearWritesTheTitleAndAClickDrawsFromItsRightEnd) {
  PlugPanel();
  OpenWindow();
  Click("btnClear");
  TSurfaceCanvas expected(128, 64);
  expected.SetBold(true);  // bold since the first menu drawing
  expected.TextOut(0, 0, kTitle);
  const int end = expected.PenPos().x();
  EXPECT_EQ(Surface(), expected.Image());
  EXPECT_EQ(Panel->glass(), ExpectedGlass());

  ClickImage(2 * 60, 2 * 40);  // to surface point (60, 40)
  expected.LineTo(60, 40);
  EXPECT_EQ(Surface(), expected.Image());
  EXPECT_EQ(Surface().pixel(end, 0), kBlack);  // the line starts right after the text
  EXPECT_EQ(Surface().pixel(60, 40), kWhite);  // and leaves out the clicked point
  ClickImage(2 * 10 + 1, 2 * 60 + 1);
  EXPECT_EQ(Surface().pixel(60, 40), kBlack);  // which the next line draws
  EXPECT_EQ(Panel->glass(), ExpectedGlass());
}

TEST_F(DemoWindowTest, AQuickSecondClickDrawsItsLineToo) {
  PlugPanel();
  OpenWindow();
  Click("btnClear");
  TSurfaceCanvas expected(128, 64);
  expected.SetBold(true);
  expected.TextOut(0, 0, kTitle);
  // Two clicks a few pixels apart, within the double-click interval.
  ASSERT_EQ(DoubleClickImage({2 * 60, 2 * 40}, {2 * 62, 2 * 41}), 1)
      << "the platform did not take the second press for a double click";
  expected.LineTo(60, 40);
  expected.LineTo(62, 41);
  EXPECT_EQ(Image1()->Canvas().PenPos(), QPoint(62, 41));
  EXPECT_EQ(Surface(), expected.Image());
  EXPECT_EQ(Panel->glass(), ExpectedGlass());
}

TEST_F(DemoWindowTest, ClicksAreHalvedTowardsZero) {
  PlugPanel();
  OpenWindow();
  const struct {
    QPoint click;
    QPoint surface;
  } rows[] = {{{255, 127}, {127, 63}}, {{254, 126}, {127, 63}}, {{0, 127}, {0, 63}},
              {{1, 126}, {0, 63}},     {{200, 100}, {100, 50}}, {{201, 101}, {100, 50}},
              {{0, 0}, {0, 0}},        {{1, 1}, {0, 0}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.click.x()) + "," + std::to_string(row.click.y()));
    Click("btnClear");
    ClickImage(row.click.x(), row.click.y());
    EXPECT_EQ(Image1()->Canvas().PenPos(), row.surface);
    EXPECT_EQ(Panel->glass(), ExpectedGlass());
  }
}

TEST_F(DemoWindowTest, LedButtonsSwitchTheirLedsWithOneExpanderWriteEach) {
  PlugPanel();
  OpenWindow();
  const struct {
    const char* name;
    int led;
    quint8 mask;
  } rows[] = {{"sbLed1", 1, 0x01},
              {"sbLed2", 2, 0x02},
              {"sbLed3", 3, 0x04},
              {"sbLed4", 4, 0x08},
              {"sbLed5", 5, 0x80}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const quint8 before = Panel->expanderOutputs();
    Panel->clearLog();
    Click(row.name);
    EXPECT_TRUE(Control<QToolButton>(row.name)->isChecked());
    EXPECT_EQ(Panel->reportLog(),
              (std::vector<Report>{
                  {0x02, 0xC2, 0x70, static_cast<quint8>(before & ~row.mask), 0, 0, 0, 0}}));
    EXPECT_TRUE(Panel->isLedLit(row.led));
    Panel->clearLog();
    Click(row.name);
    EXPECT_FALSE(Control<QToolButton>(row.name)->isChecked());
    EXPECT_EQ(Panel->reportLog(), (std::vector<Report>{{0x02, 0xC2, 0x70, before, 0, 0, 0, 0}}));
    EXPECT_FALSE(Panel->isLedLit(row.led));
  }
  // Independent buttons: two lit at once.
  Click("sbLed1");
  Click("sbLed5");
  EXPECT_TRUE(Control<QToolButton>("sbLed1")->isChecked());
  EXPECT_TRUE(Panel->isLedLit(1));
  EXPECT_TRUE(Panel->isLedLit(5));
}

TEST_F(DemoWindowTest, DrawLinesWritesTheSurfaceFiftyOneTimesWhileTheWindowIsDisabled) {
  PlugPanel();
  OpenWindow();
  // The shadow's marker, set again at every pass of the event loop, counts the writes.
  int writes = 0;
  bool enabledMeanwhile = false;
  MarkShadow();
  EventLoopProbe probe([&] {
    enabledMeanwhile |= Window->isEnabled();
    CountShadowWrite(writes);
  });
  probe.Start();
  Click("btnSreenEffect");
  probe.Stop();
  CountShadowWrite(writes);
  EXPECT_EQ(writes, 51);
  EXPECT_FALSE(enabledMeanwhile);
  EXPECT_TRUE(Window->isEnabled());
  EXPECT_TRUE(OnlyBlackAndWhite(Surface()));
  EXPECT_EQ(Panel->glass(), ExpectedGlass());
}

TEST_F(DemoWindowTest, DrawLinesDrawsTheSameLinesInEveryRunAndOthersWhenUsedAgain) {
  PlugPanel();
  OpenWindow();
  Click("btnClear");
  Click("btnSreenEffect");
  const QImage firstUse = Surface().copy();
  EXPECT_EQ(Panel->glass(), ExpectedGlass());
  Click("btnClear");
  Click("btnSreenEffect");
  EXPECT_NE(Surface(), firstUse);

  Window.reset();  // a fresh run of the program
  OpenWindow();
  Click("btnClear");
  Click("btnSreenEffect");
  EXPECT_EQ(Surface(), firstUse);
  EXPECT_EQ(Panel->glass(), ExpectedGlass());
}

// After every command the panel's glass shows the window's surface, turned while "Rotate" is
// checked; the surface never holds anything but black and white.
TEST_F(DemoWindowTest, PanelShowsTheSurfaceAfterEveryCommand) {
  PlugPanel();
  OpenWindow();
  bool toggle = false;
  const struct {
    const char* name;
    std::function<void()> act;
  } steps[] = {
      {"start", [] {}},
      {"key", [&] { PressKey(23, toggle = !toggle); }},
      {"Clear", [&] { Click("btnClear"); }},
      {"click", [&] { ClickImage(250, 120); }},
      {"Draw Lines", [&] { Click("btnSreenEffect"); }},
      {"Rotate on", [&] { Click("cbRotate"); }},
      {"key while rotated", [&] { PressKey(21, toggle = !toggle); }},
      {"click while rotated", [&] { ClickImage(3, 5); }},
      {"Draw Lines while rotated", [&] { Click("btnSreenEffect"); }},
      {"Clear while rotated", [&] { Click("btnClear"); }},
      {"UpdateBitmap while rotated", [&] { Click("btnUpdate"); }},
      {"Rotate off", [&] { Click("cbRotate"); }},
      {"key after rotation", [&] { PressKey(22, toggle = !toggle); }},
      {"LED", [&] { Click("sbLed3"); }},
      {"UpdateBitmap", [&] { Click("btnUpdate"); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    ASSERT_TRUE(OnlyBlackAndWhite(Surface()));
    EXPECT_EQ(Panel->glass(), ExpectedGlass());
    EXPECT_EQ(LcdPanel->Rotate180(), Control<QCheckBox>("cbRotate")->isChecked());
  }
}

TEST_F(DemoWindowTest, WorksOnTheWindowAloneWithoutAPanel) {
  OpenWindow();
  ExpectMenuLayout();
  Click("btnClear");
  Click("btnSreenEffect");
  ClickImage(100, 100);
  Click("sbLed2");
  EXPECT_TRUE(Control<QToolButton>("sbLed2")->isChecked());
  Click("cbRotate");
  Click("btnUpdate");
  EXPECT_TRUE(OnlyBlackAndWhite(Surface()));
  // The component keeps the frame as the panel would show it.
  EXPECT_EQ(LcdPanel->Bitmap(), ExpectedGlass());
  EXPECT_TRUE(Window->close());
  EXPECT_EQ(LcdPanel, nullptr);
}

TEST_F(DemoWindowTest, APanelPluggedInLaterGetsOnlyWhatChanges) {
  OpenWindow();
  PlugPanel();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Panel->isLcdModeOn(); }, testsupport::kSafetyNetMs));
  Panel->clearLog();
  Click("btnUpdate");  // the surface is what the component last took: nothing to send
  EXPECT_TRUE(Panel->reportLog().empty());
  Click("btnClear");
  EXPECT_FALSE(LcdDataReports().empty());
}

// --- Closing --------------------------------------------------------------------------------

TEST_F(DemoWindowTest, ClosingShutsThePanelDown) {
  PlugPanel();
  OpenWindow();
  Click("sbLed1");
  EXPECT_TRUE(Window->close());
  EXPECT_FALSE(Window->isVisible());
  EXPECT_EQ(LcdPanel, nullptr);
  EXPECT_FALSE(Panel->isLcdModeOn());
  EXPECT_FALSE(Panel->isIicModeOn());
  EXPECT_FALSE(Panel->isLedLit(1));
  EXPECT_EQ(Panel->glass(), WhiteGlass());
}

TEST_F(DemoWindowTest, CloseDuringDrawLinesWaitsForTheCommandToFinish) {
  PlugPanel();
  OpenWindow();
  int writes = 0;
  bool closeRequested = false;
  bool closedAtOnce = true;
  EventLoopProbe probe([&] {
    if (!LcdPanel) return;
    CountShadowWrite(writes);
    if (!closeRequested && !Window->isEnabled()) {
      closeRequested = true;
      closedAtOnce = Window->close();
    }
  });
  MarkShadow();
  probe.Start();
  Click("btnSreenEffect");
  probe.Stop();
  ASSERT_TRUE(closeRequested);
  EXPECT_FALSE(closedAtOnce);
  ASSERT_NE(LcdPanel, nullptr);
  if (ShadowWrittenSinceMark()) ++writes;
  EXPECT_EQ(writes, 51);
  EXPECT_TRUE(Window->isEnabled());
  // The close comes once the command has returned.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Window->isVisible(); }, testsupport::kSafetyNetMs));
  EXPECT_EQ(LcdPanel, nullptr);
  EXPECT_FALSE(Panel->isLcdModeOn());
}

TEST_F(DemoWindowTest, CloseDuringAKeysMenuDrawingWaitsForTheHandOverToReturn) {
  PlugPanel();
  OpenWindow();
  bool closeRequested = false;
  bool closedAtOnce = true;
  // Inside the key's handler: the caption already names the key, the menu drawing processes
  // pending events before its write to the panel.
  EventLoopProbe probe([&] {
    if (!closeRequested && Window->windowTitle() != kTitle) {
      closeRequested = true;
      closedAtOnce = Window->close();
    }
  });
  probe.Start();
  PressKey(21, true);
  probe.Stop();
  ASSERT_TRUE(closeRequested);
  EXPECT_FALSE(closedAtOnce);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Window->isVisible(); }, testsupport::kSafetyNetMs));
  EXPECT_EQ(LcdPanel, nullptr);
  EXPECT_EQ(ReadMenu().Selected(), 4);
  EXPECT_FALSE(Panel->isLcdModeOn());
  // The shutdown came after the key's frame and cleared the panel.
  EXPECT_EQ(Panel->glass(), WhiteGlass());
}

TEST_F(DemoWindowTest, CloseWhileAKeyIsBeingHandedOverRunsItAndSendsNothingMore) {
  PlugPanel();
  OpenWindow();
  // The reader takes the report and waits for the window's thread, which doesn't run its event
  // loop now: the close frees the component, whose release hands the report over.
  ASSERT_TRUE(emulator::pressRemoteKey(*Device, *Panel, 0, 21, true));
  testsupport::WaitFor([&] { return Device->inputsRead() != 0; }, testsupport::kSafetyNetMs, 1);
  ASSERT_EQ(Device->inputsRead(), 1u);
  EXPECT_TRUE(Window->close());
  EXPECT_EQ(Inputs.Count, 1);
  EXPECT_EQ(LcdPanel, nullptr);
  // The key reached the menu: the window shows it.
  EXPECT_EQ(Window->windowTitle(), kTitle + QStringLiteral(" - RemoteKey:21"));
  EXPECT_EQ(ReadMenu().Selected(), 4);
  // The panel got the shutdown and nothing after it: its last report switches the LCD off.
  const std::vector<Report> log = Panel->reportLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), (Report{0x04, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Panel->glass(), WhiteGlass());
}

}  // namespace

// velquon-panel: the panel on the screen. Offers a virtual panel (HID interface 07C0:1501 with
// 8-byte reports) to the programs of this user, shows its LCD and LEDs as the hardware does, and
// sends the keys of its on-screen remote control to the program that holds it.
#include "panel/PanelWindow.h"
#include "panel/TestControl.h"
#include "panel/VirtualPanelHost.h"
#include "panel/WindowPlacement.h"
#include "qtprogram/SignalWatcher.h"
#include "qtprogram/WindowProgramOptions.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QStyleFactory>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

// Returns 2 for a malformed --beside, 1 when the panel can't be offered, else the event loop's
// status. The order of the locals matters: they are destroyed in reverse, so the test control goes
// before the window it refers to, the window before the host, and all of them before the
// application.
int main(int argc, char** argv) {
  WindowProgramOptions parser(
      QStringLiteral("velquon-panel"), QStringLiteral(VELQUON_VERSION),
      QStringLiteral("The Velquon USB LCD panel on the screen: velquon-demo and velquon of this\n"
                     "user find it as one more panel (HID interface 07C0:1501) while it runs.\n"
                     "Its remote control sends RC5 codes (address 0) to the program that holds\n"
                     "it."));
  QCommandLineOption testControl(QStringLiteral("test-control"),
                                 QStringLiteral("Take commands on standard input (for tests)."));
  testControl.setFlags(QCommandLineOption::HiddenFromHelp);
  parser.addOption(testControl);
  QCommandLineOption beside(
      QStringLiteral("beside"),
      QStringLiteral("Place the window beside another window, whose frame is at X,Y with this "
                     "WIDTH and HEIGHT, without covering it: at the largest size that has room "
                     "on the screen."),
      QStringLiteral("X,Y,WIDTH,HEIGHT"));
  parser.addOption(beside);
  QCommandLineOption keepKeyboard(
      QStringLiteral("keep-keyboard"),
      QStringLiteral("Take the keyboard back when the program that takes the panel opens its "
                     "window, so that the arrow keys work the remote at once."));
  parser.addOption(keepKeyboard);
  QCommandLineOption another(
      QStringLiteral("another"),
      QStringLiteral("Offer one more panel beside a velquon-panel of this user that runs already "
                     "(without it, a second one is refused)."));
  parser.addOption(another);
  // A status here ends the program before QApplication exists, so this path needs no display.
  if (const std::optional<int> status = parser.check(argc, argv)) return *status;

  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("velquon-panel"));
  QApplication::setApplicationDisplayName(QStringLiteral("Velquon virtual panel"));
  QApplication::setApplicationVersion(QStringLiteral(VELQUON_VERSION));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  // Parsed from QApplication's list and not from argv, because QApplication takes out the options
  // that are Qt's own, such as -platform.
  parser.parse(QApplication::arguments());
  std::optional<QRect> other;
  if (parser.isSet(beside)) {
    // "100,50,640,480" gives a frame 640 wide at (100, 50). X and Y may be negative, as on a
    // screen left of the primary one, but a width or height of 0 is refused. This happens before
    // the host starts, so a bad value never offers a panel.
    other = placement::parseRectangle(parser.value(beside));
    if (!other) {
      std::fprintf(stderr, "velquon-panel: --beside takes X,Y,WIDTH,HEIGHT, not \"%s\"\n",
                   qPrintable(parser.value(beside)));
      return 2;
    }
  }

  // Ends through the normal end, which removes the panel's socket: an unplug for its user.
  SignalWatcher termination({SIGINT, SIGTERM, SIGHUP});
  QObject::connect(&termination, &SignalWatcher::signalled, &application, &QCoreApplication::quit);
  VirtualPanelHost host;
  std::string error;
  // Offered before the panel window is made, so a refusal ends the program without that window
  // appearing.
  if (!host.start(error, parser.isSet(another))) {
    std::fprintf(stderr, "velquon-panel: %s\n", error.c_str());
    // The box blocks until someone dismisses it, which nobody could do under test control or on
    // the offscreen platform. Standard error has the sentence in either case.
    if (!parser.isSet(testControl) && QGuiApplication::platformName() != QLatin1String("offscreen"))
      QMessageBox::critical(nullptr, QStringLiteral("Velquon virtual panel"),
                            QString::fromStdString(error));
    return 1;
  }
  std::unique_ptr<PanelWindow> window;
  if (other) {
    QScreen* screen = QGuiApplication::screenAt(other->center());
    // screenAt() gives null when the centre of the other frame lies on no screen, for instance
    // when that window is mostly dragged off the edge.
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect available = screen->availableGeometry();
    bool fits = false;
    // A window comes back whether or not it fits; fits only decides about the warning, and the
    // program goes on.
    window = PanelWindow::placedBeside(host, available, *other, fits);
    if (!fits)
      std::fprintf(stderr,
                   "velquon-panel: a screen of %dx%d has no room for the panel beside the window "
                   "at %d,%d (%dx%d); it may cover that window\n",
                   available.width(), available.height(), other->x(), other->y(), other->width(),
                   other->height());
  } else {
    window = std::make_unique<PanelWindow>(host);
  }
  if (parser.isSet(keepKeyboard)) window->keepKeyboardWhenTaken();
  std::unique_ptr<TestControl> control;
  // Made only now because it keeps a reference to the window, which has to exist first.
  if (parser.isSet(testControl)) control = std::make_unique<TestControl>(host, *window);
  window->show();
  window->activateWindow();
  return QApplication::exec();
}

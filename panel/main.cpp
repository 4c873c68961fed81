// velquon-panel: the panel on the screen. Offers a virtual panel (HID interface 07C0:1501 with
// 8-byte reports) to the programs of this user, shows its LCD and LEDs as the hardware does, and
// sends the keys of its on-screen remote control to the program that holds it.
#include "PanelWindow.h"
#include "SignalWatcher.h"
#include "TestControl.h"
#include "VirtualPanelHost.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QStyleFactory>

#include <csignal>
#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("velquon-panel"));
  QApplication::setApplicationDisplayName(QStringLiteral("Velquon virtual panel"));
  QApplication::setApplicationVersion(QStringLiteral(VELQUON_VERSION));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "The Velquon USB LCD panel on the screen: velquon-demo and velquon of this user find it\n"
      "as one more panel (HID interface 07C0:1501) while it runs. Its remote control sends RC5\n"
      "codes (address 0) to the program that holds it."));
  parser.addHelpOption();
  parser.addVersionOption();
  QCommandLineOption testControl(QStringLiteral("test-control"),
                                 QStringLiteral("Take commands on standard input (for tests)."));
  testControl.setFlags(QCommandLineOption::HiddenFromHelp);
  parser.addOption(testControl);
  parser.process(application);

  // Ends through the normal end, which removes the panel's socket: an unplug for its user.
  SignalWatcher termination({SIGINT, SIGTERM, SIGHUP});
  QObject::connect(&termination, &SignalWatcher::signalled, &application, &QCoreApplication::quit);
  VirtualPanelHost host;
  std::string error;
  if (!host.start(error)) {
    std::fprintf(stderr, "velquon-panel: %s\n", error.c_str());
    if (!parser.isSet(testControl) && QGuiApplication::platformName() != QLatin1String("offscreen"))
      QMessageBox::critical(nullptr, QStringLiteral("Velquon virtual panel"),
                            QString::fromStdString(error));
    return 1;
  }
  PanelWindow window(host);
  std::unique_ptr<TestControl> control;
  if (parser.isSet(testControl)) control = std::make_unique<TestControl>(host, window);
  window.show();
  window.activateWindow();
  return QApplication::exec();
}

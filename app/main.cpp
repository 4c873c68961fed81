// velquon-demo: the demo window for the USB graphic display panel. Takes no options but --help
// and --version, and keeps no settings; without a panel it works on the window alone.
#include "app/SurfaceCanvas.h"
#include "app/Unit1.h"
#include "qtprogram/SignalWatcher.h"
#include "qtprogram/WindowProgramOptions.h"

#include <QApplication>
#include <QStyleFactory>

#include <csignal>
#include <cstdio>
#include <optional>

int main(int argc, char** argv) {
  WindowProgramOptions options(
      QStringLiteral("velquon-demo"), QStringLiteral(VELQUON_VERSION),
      QStringLiteral("A desktop window that draws on the Velquon USB LCD panel, switches its LEDs\n"
                     "and browses an icon menu with its remote control."));
  if (const std::optional<int> status = options.check(argc, argv)) return *status;

  QApplication application(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QString why;
  if (!TSurfaceCanvas::PanelFontAvailable(&why))
    std::fprintf(stderr, "velquon-demo: %s; the panel's text will look different\n",
                 qPrintable(why));
  TForm1 window;
  Form1 = &window;
  // Ctrl-C, kill or the end of the session close the window as its close button does, so the
  // panel is let go of properly (cleared, LEDs off, back in its normal mode) rather than left
  // mid-frame.
  SignalWatcher termination({SIGINT, SIGTERM, SIGHUP});
  QObject::connect(&termination, &SignalWatcher::signalled, &window, &QWidget::close);
  window.show();
  const int result = QApplication::exec();
  Form1 = nullptr;
  return result;
}

// For tests only: a Qt generic plugin that the tests load into velquon-demo (through
// QT_QPA_GENERIC_PLUGINS=velquondemoprobe and QT_PLUGIN_PATH) to observe its window from outside
// on the offscreen platform, without a line of the demo changed. It takes commands on the demo's
// standard input and answers on its standard output, one line each:
//   caption   -> caption TEXT: the demo window's caption
//   surface   -> surface HEX: the window's 128x64 drawing surface (the image control "Image1",
//                shown at twice its size, read back at every second pixel), 64 rows of 16 bytes,
//                the leftmost pixel in bit 7, 1 for black
#include <QApplication>
#include <QGenericPlugin>
#include <QImage>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {

void answer(const QByteArray& line) {
  std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

QWidget* demoWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible() && widget->findChild<QWidget*>(QStringLiteral("Image1"))) return widget;
  return nullptr;
}

class DemoProbe : public QObject {
 public:
  DemoProbe() {
    // Once the event loop runs.
    QTimer::singleShot(0, this, [this] {
      ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
      auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
      connect(notifier, &QSocketNotifier::activated, this, [this, notifier] {
        char bytes[1024];
        ssize_t count;
        while ((count = ::read(STDIN_FILENO, bytes, sizeof bytes)) > 0)
          FPending.append(bytes, count);
        if (count == 0) notifier->setEnabled(false);
        for (qsizetype end; (end = FPending.indexOf('\n')) >= 0;) {
          const QByteArray line = FPending.left(end).trimmed();
          FPending.remove(0, end + 1);
          execute(line);
        }
      });
    });
  }

 private:
  void execute(const QByteArray& line) {
    QWidget* window = demoWindow();
    if (!window) return answer("error no demo window");
    if (line == "caption") return answer("caption " + window->windowTitle().toUtf8());
    if (line == "surface") {
      const QImage shown = window->findChild<QWidget*>(QStringLiteral("Image1"))->grab().toImage();
      QByteArray bits;
      for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 128; x += 8) {
          quint8 byte = 0;
          for (int bit = 0; bit < 8; ++bit)
            if ((shown.pixel(2 * (x + bit), 2 * y) & 0xFFFFFF) == 0) byte |= 0x80 >> bit;
          bits.append(static_cast<char>(byte));
        }
      }
      return answer("surface " + bits.toHex());
    }
    answer("error unknown command: " + line);
  }

  QByteArray FPending;
};

}  // namespace

class DemoProbePlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "DemoProbePlugin.json")

 public:
  QObject* create(const QString&, const QString&) override { return new DemoProbe; }
};

#include "DemoProbePlugin.moc"

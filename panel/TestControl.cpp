/*
 * Runs the panel window from text: reads commands as lines on standard input and answers on
 * standard output. readInput() gathers bytes in FPending and hands whole lines to execute(), which
 * acts on the window and writes the answer. Signals of the transmitter and the host add lines of
 * their own (sent, connected, notice), which can come between a command and its ok, so a reader
 * must tell lines by their first word.
 */
#include "panel/TestControl.h"

#include "panel/GlassView.h"
#include "panel/LampRow.h"
#include "panel/PanelWindow.h"
#include "panel/VirtualPanelHost.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {

void answer(const QByteArray& line) {
  std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
  std::fputc('\n', stdout);
  // Output to a pipe is buffered in blocks; without the flush the other side would wait for an
  // answer still held here.
  std::fflush(stdout);
}

int keyNamed(const QByteArray& name) {
  if (name == "Up") return Qt::Key_Up;
  if (name == "Down") return Qt::Key_Down;
  if (name == "Left") return Qt::Key_Left;
  if (name == "Right") return Qt::Key_Right;
  if (name == "Enter") return Qt::Key_Return;
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return Qt::Key_0 + (name[0] - '0');
  return 0;
}

}  // namespace

TestControl::TestControl(VirtualPanelHost& host, PanelWindow& window, QObject* parent)
    : QObject(parent), FHost(host), FWindow(window) {
  ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
  FNotifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, &TestControl::readInput);
  connect(&FWindow.transmitter(), &Rc5Transmitter::transmitted, this,
          [](int command, bool toggle, bool delivered) {
            answer("sent " + QByteArray::number(command) + ' ' + QByteArray::number(toggle) + ' ' +
                   QByteArray::number(delivered));
          });
  connect(&FHost, &VirtualPanelHost::connectionChanged, this, [this](bool connected) {
    answer(connected ? "connected " + QByteArray::number(FHost.clientPid())
                     : QByteArray("disconnected"));
  });
  connect(&FHost, &VirtualPanelHost::notice, this,
          [](const QString& text) { answer("notice " + text.toUtf8()); });
  FLatencyLimit.setSingleShot(true);
  FLatencyLimit.setInterval(2000);
  // No panel change came in time: the measurement ends, so a later change is not taken for its
  // result.
  connect(&FLatencyLimit, &QTimer::timeout, this, [this] {
    FLatency.invalidate();
    answer("latency none");
  });
  // Connected after the window's own handler: the window has shown the change when this runs.
  connect(&FHost, &VirtualPanelHost::panelChanged, this, [this] {
    // Valid only while a latency command waits; other panel changes pass without a line.
    if (!FLatency.isValid()) return;
    const qint64 nanoseconds = FLatency.nsecsElapsed();
    FLatency.invalidate();
    FLatencyLimit.stop();
    answer("latency " + QByteArray::number(nanoseconds / 1e6, 'f', 3));
  });
}

void TestControl::readInput() {
  char bytes[4096];
  for (;;) {
    // Standard input is non-blocking, so the loop drains it until read() returns -1 and does not
    // hang on an empty pipe.
    const ssize_t count = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (count > 0) {
      FPending.append(bytes, count);
      continue;
    }
    if (count == 0) {
      // At end of input the descriptor stays readable and would fire the notifier again and again.
      // quit() only asks the event loop to end, so whole lines already gathered still run below.
      FNotifier->setEnabled(false);
      QApplication::quit();
    }
    break;
  }
  // From "leds", a newline and "sta" this runs leds and keeps sta until the rest of its line
  // arrives.
  for (qsizetype end; (end = FPending.indexOf('\n')) >= 0;) {
    const QByteArray line = FPending.left(end).trimmed();
    FPending.remove(0, end + 1);
    if (!line.isEmpty()) execute(line);
  }
}

void TestControl::execute(const QByteArray& line) {
  const QList<QByteArray> words = line.split(' ');
  const QByteArray& verb = words[0];
  bool numeric = false;
  // Without a valid number numeric is false, and press, tap and latency fall through to the error
  // answer.
  const int number = words.size() > 1 ? words[1].toInt(&numeric) : -1;
  if (verb == "press" && numeric) {
    FWindow.pressKey(number);
    answer("ok");
  } else if (verb == "release") {
    const int held = FWindow.transmitter().heldCommand();
    if (held >= 0) FWindow.releaseKey(held);
    answer("ok");
  } else if (verb == "tap" && numeric) {
    FWindow.pressKey(number);
    FWindow.releaseKey(number);
    answer("ok");
  } else if (verb == "key" && words.size() == 3 && keyNamed(words[1])) {
    const int key = keyNamed(words[1]);
    const bool repeat = words[2] == "repeat";
    if (words[2] == "down" || repeat) {
      QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeat);
      QApplication::sendEvent(&FWindow, &event);
      if (repeat) {
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(&FWindow, &release);
      }
    } else {
      QKeyEvent event(QEvent::KeyRelease, key, Qt::NoModifier);
      QApplication::sendEvent(&FWindow, &event);
    }
    answer("ok");
  } else if (verb == "glass") {
    const QImage& glass = FWindow.glassView().glass();
    QByteArray bits;
    for (int y = 0; y < glass.height(); ++y) {
      for (int x = 0; x < glass.width(); x += 8) {
        // Eight pixels make a byte, leftmost in the high bit, black as 1: black at x = 0 and 7
        // alone gives 0x81. The width must be a multiple of 8; 128x64 gives 1024 bytes, 2048 hex
        // digits.
        quint8 byte = 0;
        for (int bit = 0; bit < 8; ++bit)
          if ((glass.pixel(x + bit, y) & 0xFFFFFF) == 0) byte |= 0x80 >> bit;
        bits.append(static_cast<char>(byte));
      }
    }
    answer("glass " + bits.toHex());
  } else if (verb == "leds") {
    QByteArray states;
    for (int led = 1; led <= LampRow::kLamps; ++led)
      states.append(FWindow.lamps().isLit(led) ? '1' : '0');
    answer("leds " + states);
  } else if (verb == "status") {
    answer("status connected=" + QByteArray::number(FHost.isConnected()) +
           " rc5=" + QByteArray::number(FHost.panel().isRc5ModeOn()) + " pid=" +
           QByteArray::number(FHost.clientPid()) + " path=" + FHost.socketPath().toUtf8());
  } else if (verb == "reports") {
    answer("reports " + QByteArray::number(static_cast<qulonglong>(FHost.reportsReceived())));
  } else if (verb == "latency" && numeric) {
    // Started before the press, so that the sending counts too. No ok follows: the answer is the
    // latency line, from panelChanged or from the limit.
    FLatency.start();
    FLatencyLimit.start();
    FWindow.pressKey(number);
    FWindow.releaseKey(number);
  } else if (verb == "quit") {
    answer("ok");
    QApplication::quit();
  } else {
    answer("error unknown command: " + line);
  }
}

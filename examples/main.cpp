// velquon-example: shows a picture on the Velquon panel and prints the keys of its remote
// control, until the remote's standby key (12) is pressed.
//
//   velquon-example picture.png
//
// Build it against the installed library with CMake (CMakeLists.txt) or with pkg-config
// (Makefile).

#include <velquon/Velquon.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

// The panel calls OnKey for every key that arrives from the remote control.
class KeyPrinter {
 public:
  void OnKey(quint8 RemoteType, quint8 RemoteKey, bool Toggle) {
    std::printf("key address=%d command=%d toggle=%d\n", RemoteType, RemoteKey, Toggle ? 1 : 0);
    std::fflush(stdout);
    if (RemoteKey == 12) QCoreApplication::quit();  // standby
  }
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: velquon-example PICTURE\n");
    return 2;
  }
  QImage picture(QString::fromLocal8Bit(argv[1]));
  if (picture.isNull()) {
    std::fprintf(stderr, "velquon-example: cannot read the picture %s\n", argv[1]);
    return 1;
  }

  // The panel has 128x64 pixels; a pixel is lit where the frame is black. Fit the picture in,
  // on white, and make it black and white.
  QImage frame(128, 64, QImage::Format_RGB32);
  frame.fill(Qt::white);
  QPainter painter(&frame);
  const QImage fitted = picture.scaled(frame.size(), Qt::KeepAspectRatio);
  painter.drawImage((frame.width() - fitted.width()) / 2, (frame.height() - fitted.height()) / 2,
                    fitted);
  painter.end();
  frame = frame.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);

  // Finds the panel (now or when it is plugged in) and keeps it until the end of main: then the
  // panel is cleared and its LEDs are switched off.
  TVelquon panel(nullptr);
  KeyPrinter printer;
  panel.SetOnIrCommand(TIREvent(&printer, &KeyPrinter::OnKey));
  panel.SetBitmap(frame);

  std::printf("showing %s; press keys on the remote control, standby (12) to quit\n", argv[1]);
  std::fflush(stdout);
  return app.exec();
}

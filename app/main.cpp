// velquon-demo: the demo window for the USB graphic display panel. Takes no options and keeps no
// settings; without a panel it works on the window alone.
#include "Unit1.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  TForm1 window;
  Form1 = &window;
  window.show();
  const int result = QApplication::exec();
  Form1 = nullptr;
  return result;
}

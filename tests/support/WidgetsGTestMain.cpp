// gtest main for the tests of windows: a widgets application on the offscreen platform unless the
// environment names another, in the Fusion style the program uses. Sealed from the machine's
// panels (SealedMachine.h).
#include "tests/support/SealedMachine.h"

#include <QApplication>
#include <QStyleFactory>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testsupport::SealFromTheMachine();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

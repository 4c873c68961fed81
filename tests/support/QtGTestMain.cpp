// gtest main for tests that need a Qt application object: queued calls, posted device-change
// notifications and input-report hand-overs all go through its event loop. Sealed from the
// machine's panels (SealedMachine.h).
#include "tests/support/SealedMachine.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testsupport::SealFromTheMachine();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

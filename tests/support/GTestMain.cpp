// gtest main for tests without a Qt application, sealed from the machine's panels.
#include "tests/support/SealedMachine.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testsupport::SealFromTheMachine();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// The file names under which virtual panels offer themselves: written and read back, and every
// other file refused.

#include "socket/SocketPanelName.h"

#include <gtest/gtest.h>

using namespace hid::socketpanel;

// Formats a PanelName as a socket file name and parses it back: two ids of four hex digits, then
// report length, pid and serial in decimal, joined by dashes.
TEST(SocketPanelName, RoundTripsAndRejectsOtherFiles) {
  const PanelName name{0x07C0, 0x1501, 8, 4711, 3};
  EXPECT_EQ(formatPanelName(name), "07C0-1501-8-4711-3.sock");
  const auto parsed = parsePanelName("07C0-1501-8-4711-3.sock");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->vendorId, 0x07C0);
  EXPECT_EQ(parsed->productId, 0x1501);
  EXPECT_EQ(parsed->inputReportLength, 8);
  EXPECT_EQ(parsed->pid, 4711);
  EXPECT_EQ(parsed->serial, 3u);
  // Near misses count as foreign: a three-digit id, length 0 or 65, pid 0, a signed pid or a sixth
  // field.
  for (const char* other :
       {"07C0-1501-8-4711-3", ".offer-4711-3", "07C0-1501-8-4711.sock", "7C0-1501-8-4711-3.sock",
        "07C0-1501-0-4711-3.sock", "07C0-1501-65-4711-3.sock", "07C0-1501-8-0-3.sock",
        "07C0-1501-8--4711-3.sock", "07C0-1501-8-+4711-3.sock", "07G0-1501-8-4711-3.sock",
        "07C0-1501-8-4711-3-1.sock"})
    EXPECT_FALSE(parsePanelName(other)) << other;
}

// The session's sequences, byte for byte, as the engine turns each kind's table into reports.

#include "tests/protocol/RecordingSink.h"
#include "tests/support/PanelReports.h"

#include "protocol/Expander.h"
#include "protocol/PanelIds.h"
#include "protocol/SessionSequences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using protocol::PageFrame;
using protocol::panelKind;
using protocol::runSequence;
using testsupport::RecordingSink;
using namespace testsupport;

// Runs the steps into a fresh sink and returns the reports as hex text. The expander byte is
// updated in place, so a following call with the same variable carries on from the state this one
// left.
std::vector<std::string> Sequence(std::span<const protocol::SessionStep> steps,
                             std::uint8_t& expander, const PageFrame& picture) {
  RecordingSink sink;
  runSequence(steps, expander, &picture, sink);
  return sink.reports;
}

// Must match RecordingSink's format exactly, uppercase hex with single spaces, since the tests
// compare strings.
std::string ExpanderWrite(std::uint8_t outputs) {
  char text[32];
  std::snprintf(text, sizeof text, "02 C2 70 %02X 00 00 00 00", outputs);
  return text;
}

TEST(SessionSequencesTest, EachKindIsAttachedWithItsOwnReports) {
  struct Case {
    std::uint16_t product;
    std::vector<std::string> attach;
    std::vector<std::string> modes;
  };
  const Case cases[] = {
      {protocol::kPanelProduct, {kRc5On}, {}},
      {protocol::kPanelProductAnyVendor, {kRc5On, kLcdOn, kDisplayOn, kIicOn}, kModeReports},
  };
  const PageFrame picture{};
  for (const Case& c : cases) {
    const protocol::PanelKind* kind = panelKind(c.product);
    ASSERT_NE(kind, nullptr) << std::hex << c.product;
    // Starts afresh for each kind, so the last check of the loop covers both of its sequences.
    std::uint8_t expander = protocol::kExpanderAtCreation;
    EXPECT_EQ(Sequence(kind->attach, expander, picture), c.attach) << std::hex << c.product;
    EXPECT_EQ(Sequence(kind->modes, expander, picture), c.modes) << std::hex << c.product;
    EXPECT_EQ(expander, protocol::kExpanderAtCreation) << "attaching writes no expander byte";
  }
  // A product without a kind gives a null pointer, which callers have to check before using the
  // tables.
  EXPECT_EQ(panelKind(0x1502), nullptr);
  EXPECT_EQ(panelKind(0x0000), nullptr);
}

// The column bytes that a full refresh sends, per page and half, in the order sent, taken from
// the data reports that follow each half's selection.
std::vector<std::uint8_t> RefreshedBytes(const RecordingSink& sink, std::size_t from) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = from; i < sink.raw.size(); ++i) {
    const protocol::Report& report = sink.raw[i];
    // Only LCD writes with the data flag count; address commands such as "05 03 C0 40 B8" and
    // expander writes are passed over. The count in the second byte keeps the padding of a short
    // report out of the result.
    if (report[0] == protocol::kReportLcdWrite && (report[1] & protocol::kLcdData))
      bytes.insert(bytes.end(), report.begin() + 2,
                   report.begin() + 2 + (report[1] & protocol::kByteCountMask));
  }
  return bytes;
}

TEST(SessionSequencesTest, RestoreWritesTheSessionsExpanderByteThenTheWholePicture) {
  PageFrame picture{};
  // 7 is odd, so any 256 neighbouring bytes all differ, and a swapped half or shifted column shows
  // up in the comparison.
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i * 7);
  // LEDs 1 and 5 lit, no controller selected.
  std::uint8_t expander = 0x4E;
  RecordingSink sink;
  runSequence(protocol::kRestoreSequence, expander, &picture, sink);
  ASSERT_FALSE(sink.reports.empty());
  EXPECT_EQ(sink.reports[0], ExpanderWrite(0x4E)) << "the LEDs first, as the session holds them";
  // Then page by page, the left half and the right half each selected and addressed at column 0.
  EXPECT_EQ(sink.reports[1], ExpanderWrite(0x5E)) << "left controller selected, LEDs kept";
  EXPECT_EQ(sink.reports[2], "05 03 C0 40 B8 00 00 00") << "start line 0, column 0, page 0";
  // Page, then half, then column is also the picture's own order: page 1, right half, column 0 is
  // byte 128 + 64 = 192.
  std::vector<std::uint8_t> expected;
  for (int page = 0; page < protocol::kPages; ++page)
    for (int half = 0; half < 2; ++half)
      for (int column = 0; column < protocol::kHalfWidth; ++column)
        expected.push_back(picture[static_cast<std::size_t>(page * protocol::kWidth +
                                                            half * protocol::kHalfWidth + column)]);
  // Joining the bytes first leaves open how the refresh splits them into reports.
  EXPECT_EQ(RefreshedBytes(sink, 1), expected);
  // Only the LED bits are compared, because the refresh changes the selection bits.
  EXPECT_EQ(expander & protocol::kAllLeds, 0x4E & protocol::kAllLeds) << "the LEDs stay lit";
}

TEST(SessionSequencesTest, EndLeavesTheGlassBlankTheLedsDarkAndTheModesOff) {
  PageFrame picture;
  // Every pixel is lit, so the zeros expected below can't have come from the picture.
  picture.fill(0xFF);
  std::uint8_t expander = 0x5E;  // left selected, LEDs 1 and 5 lit
  RecordingSink sink;
  runSequence(protocol::kEndSequence, expander, &picture, sink);
  // Has to stop the test here, as end() - 3 on a shorter vector would be undefined.
  ASSERT_GE(sink.reports.size(), 3u);
  EXPECT_EQ(RefreshedBytes(sink, 0), std::vector<std::uint8_t>(1024, 0)) << "all unlit";
  const std::vector<std::string> tail(sink.reports.end() - 3, sink.reports.end());
  // The right half is selected last by the refresh; the LEDs go dark with it.
  EXPECT_EQ(tail, (std::vector<std::string>{ExpanderWrite(0xEF), kIicOff, kLcdOff}));
  // 0xEF has all LED bits set (dark), 0x20 set for the right controller and 0x10 clear for the
  // left. The caller's byte must agree with the last one written.
  EXPECT_EQ(expander, 0xEF);
  EXPECT_EQ(picture[0], 0xFF) << "the picture itself is kept";
}

// The counterpart of the test above: with no LED to put out, the report before the two mode
// reports is an LCD write (05) instead of an expander write (02).
TEST(SessionSequencesTest, EndWritesNoExpanderByteForLedsThatAreDarkAlready) {
  const PageFrame picture{};
  std::uint8_t expander = protocol::kExpanderAtCreation;
  RecordingSink sink;
  runSequence(protocol::kEndSequence, expander, &picture, sink);
  ASSERT_GE(sink.reports.size(), 3u);
  EXPECT_EQ(sink.reports[sink.reports.size() - 3].substr(0, 2), "05")
      << "the last column bytes come right before the modes go off";
  EXPECT_EQ(sink.reports[sink.reports.size() - 2], kIicOff);
  EXPECT_EQ(sink.reports.back(), kLcdOff);
}

TEST(SessionSequencesTest, TheGlassGoesOffAndOnForBothControllersAtOnce) {
  const PageFrame picture{};
  // Selecting the right controller as well adds 0x20, so 0xDE becomes 0xFE; bit 0 stays clear and
  // LED 1 stays lit.
  std::uint8_t expander = 0xDE;  // left selected, LED 1 lit
  EXPECT_EQ(Sequence(protocol::kDisplayOffSequence, expander, picture),
            (std::vector<std::string>{ExpanderWrite(0xFE), "05 01 3E 00 00 00 00 00"}));
  // Relies on the run above having left 0xFE in expander; from 0xDE an expander write would be
  // needed first.
  EXPECT_EQ(Sequence(protocol::kDisplayOnSequence, expander, picture),
            (std::vector<std::string>{kDisplayOn})) << "both are selected already";
}

}  // namespace

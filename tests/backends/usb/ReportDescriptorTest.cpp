#include "backends/usb/ReportDescriptor.h"
#include "tests/backends/usb/ReportDescriptorSamples.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

namespace {

bool allZero(const HIDP_CAPS& caps) {
  static const HIDP_CAPS zero{};
  return std::memcmp(&caps, &zero, sizeof caps) == 0;
}

}  // namespace

// Names the sample in test names and messages (instead of dumping its bytes).
void PrintTo(const ReportDescriptorSample& sample, std::ostream* out) {
  *out << sample.name;
}

namespace {

class ReportDescriptorSampleTest : public testing::TestWithParam<ReportDescriptorSample> {};

TEST_P(ReportDescriptorSampleTest, GivesTheCapabilitiesOfTheDescriptor) {
  const ReportDescriptorSample& sample = GetParam();
  const hid::ReportDescriptorInfo info = hid::parseReportDescriptor(sample.bytes);
  EXPECT_EQ(info.problem == nullptr, sample.wellFormed) << (info.problem ? info.problem : "");
  EXPECT_EQ(info.usesReportIds, sample.usesReportIds);
  EXPECT_EQ(info.caps.UsagePage, sample.usagePage);
  EXPECT_EQ(info.caps.Usage, sample.usage);
  EXPECT_EQ(info.caps.InputReportByteLength, sample.inputLength);
  EXPECT_EQ(info.caps.OutputReportByteLength, sample.outputLength);
  EXPECT_EQ(info.caps.FeatureReportByteLength, sample.featureLength);
  if (!sample.wellFormed) {
    EXPECT_TRUE(allZero(info.caps));
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, ReportDescriptorSampleTest,
                         testing::ValuesIn(reportDescriptorSamples()),
                         [](const testing::TestParamInfo<ReportDescriptorSample>& param) {
                           return std::string(param.param.name);
                         });

// Every proper prefix of a well-formed descriptor gives all-zero capabilities, and none is read
// past its end (the sanitizer build checks the reads: each prefix lives in a buffer of exactly its
// own size). Past the first four bytes (Usage Page, Usage: complete, with nothing open yet) each
// prefix cuts into an item or leaves the collection open, and is rejected.
TEST(ReportDescriptorTest, EveryTruncationOfTheKeyboardGivesNothingWithoutReadingPastTheEnd) {
  const std::vector<std::uint8_t>& keyboard = reportDescriptorSamples()[1].bytes;
  ASSERT_STREQ(reportDescriptorSamples()[1].name, "boot_keyboard");
  for (std::size_t length = 1; length < keyboard.size(); ++length) {
    const std::vector<std::uint8_t> prefix(keyboard.begin(), keyboard.begin() + length);
    const hid::ReportDescriptorInfo info = hid::parseReportDescriptor(prefix);
    if (length > 4) {
      EXPECT_NE(info.problem, nullptr) << "length " << length;
    }
    EXPECT_TRUE(allZero(info.caps)) << "length " << length;
  }
}

// Thirty-two levels of Push are allowed and each Pop restores its own level.
TEST(ReportDescriptorTest, NestedPushesRestoreTheirOwnLevel) {
  std::vector<std::uint8_t> bytes = {0x09, 0x01, 0xA1, 0x01};
  for (int level = 1; level <= 32; ++level) {
    bytes.insert(bytes.end(), {0x75, static_cast<std::uint8_t>(level), 0xA4});  // Report Size, Push
  }
  bytes.insert(bytes.end(), {0x75, 0x00});  // Report Size 0 at the innermost level
  for (int level = 32; level >= 1; --level) bytes.push_back(0xB4);  // Pop back to level 1
  bytes.insert(bytes.end(), {0x95, 0x08, 0x81, 0x02, 0xC0});        // 8 x Report Size 1 = one byte
  const hid::ReportDescriptorInfo info = hid::parseReportDescriptor(bytes);
  ASSERT_EQ(info.problem, nullptr) << info.problem;
  EXPECT_EQ(info.caps.InputReportByteLength, 2);
}

// The Usage of the collection is the first one given before it; a later top-level collection does
// not replace it, and local items do not outlive the main item that follows them.
TEST(ReportDescriptorTest, TakesTheFirstUsageOfTheFirstTopLevelCollection) {
  const std::vector<std::uint8_t> bytes = {
      0x05, 0x01, 0x09, 0x02, 0x81, 0x00,         // Usage Mouse consumed by an Input item
      0x09, 0x04, 0x09, 0x05, 0xA1, 0x01,         // Joystick, Game Pad: the first one counts
      0x09, 0x30, 0xA1, 0x00, 0xC0, 0xC0,         // nested collection
      0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0xC0};  // second top-level collection
  const hid::ReportDescriptorInfo info = hid::parseReportDescriptor(bytes);
  ASSERT_EQ(info.problem, nullptr) << info.problem;
  EXPECT_EQ(info.caps.UsagePage, 0x01);
  EXPECT_EQ(info.caps.Usage, 0x04);
}

// A collection without any Usage before it gives Usage and UsagePage 0, even though a Usage came
// earlier.
TEST(ReportDescriptorTest, CollectionWithoutUsageHasUsageZero) {
  const std::vector<std::uint8_t> bytes = {0x05, 0x01, 0x09, 0x02, 0x75, 0x08, 0x95,
                                     0x01, 0x81, 0x02, 0xA1, 0x01, 0xC0};
  const hid::ReportDescriptorInfo info = hid::parseReportDescriptor(bytes);
  ASSERT_EQ(info.problem, nullptr) << info.problem;
  EXPECT_EQ(info.caps.Usage, 0);
  EXPECT_EQ(info.caps.UsagePage, 0);
  EXPECT_EQ(info.caps.InputReportByteLength, 2);
}

}  // namespace

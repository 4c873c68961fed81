// Frame transfer, rotation and expander writes of TVelquon, byte for byte, on a virtual panel.

#include "component/Velquon.h"
#include "tests/support/VirtualHidFixture.h"

#include <QPainter>

#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

using testsupport::RecordedInterface;
using Reports = std::vector<std::string>;

namespace {

QImage WhiteFrame(int width = 128, int height = 64) {
  QImage frame(width, height, QImage::Format_RGB32);
  frame.fill(Qt::white);
  return frame;
}

// A component with a white shadow and expander byte 0xEF (LEDs dark, the right half selected): the
// panel is plugged in after the start and gets the attach reports, the expander byte and the
// shadow.
class TransferTest : public testsupport::VirtualHidFixture {
 protected:
  void SetUp() override {
    VirtualHidFixture::SetUp();
    Panel = std::make_unique<TVelquon>(nullptr);
    testsupport::RunPendingEvents();
    Interface = Plug(0x07C0, 0x1501);
    testsupport::RunPendingEvents();
    const Reports attach = Interface.Take();
    ASSERT_GE(attach.size(), 5u);
    ASSERT_EQ(
        Reports(attach.begin(), attach.begin() + 5),
        (Reports{"0C 01 00 00 00 00 00 00", "04 01 00 00 00 00 00 00", "05 01 3F 00 00 00 00 00",
                 "01 01 00 00 00 00 00 00", "02 C2 70 CF 00 00 00 00"}));
  }
  void TearDown() override {
    Panel.reset();
    VirtualHidFixture::TearDown();
  }

  std::unique_ptr<TVelquon> Panel;
  RecordedInterface Interface;
};

struct FrameCase {
  const char* Name;
  std::function<void(QImage&)> Draw;
  Reports Expected;
};

// Test listings name a case by its name rather than by its bytes.
void PrintTo(const FrameCase& c, std::ostream* out) {
  *out << c.Name;
}

class FrameWriteTest : public TransferTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameWriteTest, SendsExactlyTheChangedColumnBytes) {
  QImage frame = WhiteFrame();
  GetParam().Draw(frame);
  Panel->SetBitmap(frame);
  EXPECT_EQ(Interface.Take(), GetParam().Expected);
  // The shadow took the frame: the same frame again sends nothing.
  Panel->SetBitmap(frame);
  EXPECT_EQ(Interface.Take(), Reports{});
}

void Black(QImage& frame, int x, int y) {
  frame.setPixel(x, y, 0xFF000000);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FrameWriteTest,
    ::testing::Values(
        FrameCase{"EqualFrame", [](QImage&) {}, {}},
        FrameCase{"OnePixelRightHalf",
                  [](QImage& f) { Black(f, 70, 13); },
                  {"05 03 C0 46 B9 00 00 00", "05 81 20 00 00 00 00 00"}},
        FrameCase{
            "RunAcrossTheHalfBoundary",
            [](QImage& f) {
              for (int x = 62; x <= 65; ++x) Black(f, x, 0);
              Black(f, 63, 7);
            },
            {"02 C2 70 DF 00 00 00 00", "05 03 C0 7E B8 00 00 00", "05 82 01 81 00 00 00 00",
             "02 C2 70 EF 00 00 00 00", "05 03 C0 40 B8 00 00 00", "05 82 01 01 00 00 00 00"}},
        FrameCase{"SevenBytesMakeASixAndAOne",
                  [](QImage& f) {
                    for (int x = 10; x <= 16; ++x) Black(f, x, 16);
                  },
                  {"02 C2 70 DF 00 00 00 00", "05 03 C0 4A BA 00 00 00", "05 86 01 01 01 01 01 01",
                   "05 03 C0 50 BA 00 00 00", "05 81 01 00 00 00 00 00"}},
        FrameCase{"RunsSplitByAnUnchangedByteShareTheChipSelect",
                  [](QImage& f) {
                    Black(f, 0, 63);
                    Black(f, 2, 63);
                  },
                  {"02 C2 70 DF 00 00 00 00", "05 03 C0 40 BF 00 00 00", "05 81 80 00 00 00 00 00",
                   "05 03 C0 42 BF 00 00 00", "05 81 80 00 00 00 00 00"}},
        FrameCase{"LastHalfCarriesAcrossPages",
                  [](QImage& f) {
                    Black(f, 127, 0);
                    Black(f, 0, 8);
                    Black(f, 1, 15);
                  },
                  {"05 03 C0 7F B8 00 00 00", "05 81 01 00 00 00 00 00", "02 C2 70 DF 00 00 00 00",
                   "05 03 C0 40 B9 00 00 00", "05 82 01 80 00 00 00 00"}},
        FrameCase{
            "GreyIsNotLitButIsAChange",
            [](QImage& f) {
              f.setPixel(5, 0, 0xFF808080);
              f.setPixel(6, 1, 0xFF000001);
              Black(f, 6, 2);
            },
            {"02 C2 70 DF 00 00 00 00", "05 03 C0 45 B8 00 00 00", "05 82 00 04 00 00 00 00"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TransferTest, NullFrameChangesNothing) {
  QImage before = Panel->Bitmap().copy();
  Panel->SetBitmap(QImage());
  EXPECT_EQ(Interface.Take(), Reports{});
  EXPECT_EQ(Panel->Bitmap(), before);
}

TEST_F(TransferTest, FrameReadFromBitmapSendsNothing) {
  Panel->Bitmap().setPixel(3, 3, 0xFF000000);  // drawing on the shadow sends nothing
  EXPECT_EQ(Interface.Take(), Reports{});
  Panel->SetBitmap(Panel->Bitmap());
  EXPECT_EQ(Interface.Take(), Reports{});
  EXPECT_EQ(Panel->Bitmap().pixel(3, 3), 0xFF000000u);
}

TEST_F(TransferTest, SmallerSourceSendsItsOutsideEveryTimeAndIsScaledIntoTheShadow) {
  QImage small = WhiteFrame(64, 32);
  Black(small, 63, 31);
  for (int pass = 0; pass < 2; ++pass) {
    Panel->SetBitmap(small);
    const Reports sent = Interface.Take();
    // Columns 64..127 of every page and rows 32..63 read as the invalid colour: always changed.
    int dataBytes = 0;
    for (const std::string& report : sent)
      if (report.rfind("05 8", 0) == 0) dataBytes += report[4] - '0';
    // 512 bytes right of column 63, 256 below row 31, and the byte with the black pixel, which
    // the scaled shadow holds elsewhere.
    EXPECT_EQ(dataBytes, 512 + 256 + 1) << "pass " << pass;
  }
  // The shadow holds the source scaled up: its black pixel became a 2x2 block.
  const QImage& shadow = Panel->Bitmap();
  ASSERT_EQ(shadow.size(), QSize(128, 64));
  for (int y = 62; y < 64; ++y)
    for (int x = 126; x < 128; ++x) EXPECT_EQ(shadow.pixel(x, y) & 0xFFFFFF, 0u);
  EXPECT_EQ(shadow.pixel(125, 61) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(TransferTest, LargerSourceIsComparedTopLeftAndScaledDown) {
  QImage large = WhiteFrame(256, 128);
  large.fill(Qt::white);
  QPainter(&large).fillRect(200, 100, 2, 2, Qt::black);  // outside the top-left 128x64
  Panel->SetBitmap(large);
  EXPECT_EQ(Interface.Take(), Reports{});
  EXPECT_EQ(Panel->Bitmap().size(), QSize(128, 64));
  EXPECT_EQ(Panel->Bitmap().pixel(100, 50) & 0xFFFFFF, 0u);
  // The shadow now differs from the panel's top-left picture: writing the top-left again sends it.
  Panel->SetBitmap(WhiteFrame());
  EXPECT_EQ(Interface.Take(), (Reports{"05 03 C0 64 BE 00 00 00", "05 81 00 00 00 00 00 00"}));
}

TEST_F(TransferTest, RotationTurnsTheShadowAndSendsTheDifference) {
  QImage frame = WhiteFrame();
  Black(frame, 0, 0);
  Panel->SetRotate180(true);
  EXPECT_EQ(Interface.Take(), Reports{}) << "turning a white picture changes nothing";
  Panel->SetBitmap(frame);
  EXPECT_EQ(Interface.Take(), (Reports{"05 03 C0 7F BF 00 00 00", "05 81 80 00 00 00 00 00"}));
  EXPECT_EQ(Panel->Bitmap().pixel(127, 63) & 0xFFFFFF, 0u) << "Bitmap reads back turned";
  Panel->SetRotate180(true);
  EXPECT_EQ(Interface.Take(), Reports{}) << "same value: nothing";
  // Writing back what Bitmap reads turns panel and shadow once more while rotation is on.
  Panel->SetBitmap(Panel->Bitmap());
  EXPECT_EQ(Interface.Take(), (Reports{"02 C2 70 DF 00 00 00 00", "05 03 C0 40 B8 00 00 00",
                                       "05 81 01 00 00 00 00 00", "02 C2 70 EF 00 00 00 00",
                                       "05 03 C0 7F BF 00 00 00", "05 81 00 00 00 00 00 00"}));
  EXPECT_EQ(Panel->Bitmap().pixel(0, 0) & 0xFFFFFF, 0u);
  Panel->SetRotate180(false);
  EXPECT_EQ(Panel->Bitmap().pixel(127, 63) & 0xFFFFFF, 0u);
  EXPECT_EQ(Interface.Take().size(), 6u);
}

struct LedCase {
  const char* Name;
  std::function<void(TVelquon&)> Before;
  quint8 Mask;
  bool SwitchOn;
  Reports Expected;
};

void PrintTo(const LedCase& c, std::ostream* out) {
  *out << c.Name;
}

class ChangeLedBitsTest : public TransferTest, public ::testing::WithParamInterface<LedCase> {};

TEST_P(ChangeLedBitsTest, WritesTheExpanderOnlyWhenItsByteChanges) {
  GetParam().Before(*Panel);
  Interface.Take();
  Panel->ChangeLedBits(GetParam().Mask, GetParam().SwitchOn);
  EXPECT_EQ(Interface.Take(), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Masks, ChangeLedBitsTest,
    ::testing::Values(
        LedCase{"Led1On", [](TVelquon&) {}, 0x01, true, {"02 C2 70 EE 00 00 00 00"}},
        LedCase{"Led5OnIsBit7", [](TVelquon&) {}, 0x80, true, {"02 C2 70 6F 00 00 00 00"}},
        LedCase{"AlreadyLit", [](TVelquon& p) { p.ChangeLedBits(0x01, true); }, 0x01, true, {}},
        LedCase{"AlreadyDark", [](TVelquon&) {}, 0x04, false, {}},
        LedCase{"AllOffKeepsChipSelects",
                [](TVelquon& p) {
                  p.ChangeLedBits(0x01, true);
                  QImage f = WhiteFrame();
                  Black(f, 100, 0);
                  p.SetBitmap(f);  // selects the right half: 0xEE
                },
                0x8F,
                false,
                {"02 C2 70 EF 00 00 00 00"}},
        // Only the LED bits of a mask act: the chip selects and bit 6 stay (0xEF).
        LedCase{"BitsOutsideTheLedsAreIgnored", [](TVelquon&) {}, 0x70, true, {}},
        LedCase{"AMixedMaskActsOnItsLedBits",
                [](TVelquon&) {},
                0x71,
                true,
                {"02 C2 70 EE 00 00 00 00"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TransferTest, LedPropertiesStoreTheirValueAndSwitchTheirBit) {
  Panel->SetLed5(true);
  Panel->SetLed5(true);
  EXPECT_EQ(Interface.Take(), Reports{"02 C2 70 6F 00 00 00 00"});
  EXPECT_TRUE(Panel->Led5());
  Panel->ChangeLedBits(0x01, true);
  EXPECT_FALSE(Panel->Led1()) << "a direct call leaves the stored value alone";
}

class NoPanelTest : public testsupport::VirtualHidFixture {};

// Without a panel nothing is sent and the expander byte stays, but the shadow still follows.
TEST_F(NoPanelTest, WritesOnlyTheComponentsOwnState) {
  RecordedInterface mouse = Plug(0x046D, 0xC077, 5);
  auto panel = std::make_unique<TVelquon>(nullptr);
  testsupport::RunPendingEvents();
  QImage frame = WhiteFrame();
  Black(frame, 10, 10);
  panel->SetBitmap(frame);
  panel->SetRotate180(true);
  panel->ChangeLedBits(0x01, true);
  panel->SetLed3(true);
  EXPECT_TRUE(panel->Led3());
  EXPECT_EQ(panel->Bitmap().pixel(117, 53) & 0xFFFFFF, 0u);
  EXPECT_EQ(mouse.Take(), Reports{});

  // The expander byte is still 0xCF: a panel attached now gets it, then the shadow, whose one lit
  // pixel (117, 53) is the last byte of a run in page 6.
  RecordedInterface later = Plug(0x07C0, 0x1500);
  testsupport::RunPendingEvents();
  const Reports attach = later.Take();
  ASSERT_GE(attach.size(), 2u);
  EXPECT_EQ(Reports(attach.begin(), attach.begin() + 2),
            (Reports{"0C 01 00 00 00 00 00 00", "02 C2 70 CF 00 00 00 00"}));
  EXPECT_THAT(attach, ::testing::Contains("05 86 00 00 00 00 00 20"));
  panel->ChangeLedBits(0x01, true);
  EXPECT_EQ(later.Take(), Reports{"02 C2 70 EE 00 00 00 00"});
  // What follows sends only what differs from the shadow.
  panel->SetRotate180(false);
  EXPECT_EQ(later.Take(), (Reports{"02 C2 70 DE 00 00 00 00", "05 03 C0 4A B9 00 00 00",
                                   "05 81 04 00 00 00 00 00", "02 C2 70 EE 00 00 00 00",
                                   "05 03 C0 75 BE 00 00 00", "05 81 00 00 00 00 00 00"}));
}

}  // namespace

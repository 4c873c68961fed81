/*
 * Feeds raw HID reports to a virtual panel and checks the state they leave behind: expander
 * outputs, LEDs, the two display controllers and the 128 by 64 glass. Small helpers build the
 * reports, and the fixture owns a panel that keeps a log and passes it reports with their real
 * length, so malformed ones arrive as they are. Order matters throughout: a function must be
 * switched on before its reports act, and an expander write selects the controllers that later LCD
 * reports reach. The Ks0108 tests drive a controller directly, without reports. The last tests
 * cover the remote control's input report and the connection of a panel to a virtual HID device.
 */
#include "backends/virtual/VirtualHidBackend.h"
#include "emulator/Ks0108.h"
#include "emulator/VirtualPanel.h"
#include "emulator/VirtualPanelDevice.h"

#include <gtest/gtest.h>

#include <QImage>

#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace emulator {
namespace {

using Report = std::vector<quint8>;

// An 8-byte report: the given bytes, then zeros.
Report report(std::initializer_list<int> bytes) {
  // The result has full length from the start, so a list longer than the report makes at() throw
  // instead of writing past the end.
  Report result(VirtualPanel::kReportLength, 0);
  std::size_t i = 0;
  for (int byte : bytes) result.at(i++) = static_cast<quint8>(byte);
  return result;
}

// Exactly the given bytes, for reports of the wrong length.
Report rawBytes(std::initializer_list<int> bytes) {
  Report result;
  for (int byte : bytes) result.push_back(static_cast<quint8>(byte));
  return result;
}

// An I2C report with a complete transfer: in 0xC2, bit 7 is the start, bit 6 the stop, and the low
// bits count two bytes, the address 0x70 and the outputs.
Report expanderWrite(quint8 outputs) {
  return report({0x02, 0xC2, 0x70, outputs});
}

// The second byte is the plain count, with bit 7 clear to mark instructions. Six fit after the two
// header bytes; a seventh makes at() throw.
Report lcdInstructions(std::initializer_list<int> instructions) {
  Report result = report({0x05, static_cast<int>(instructions.size())});
  std::size_t i = 2;
  for (int instruction : instructions) result.at(i++) = static_cast<quint8>(instruction);
  return result;
}

// Bit 7 of the second byte marks data and the low bits hold the count, so a run of six gives 0x86.
// More than six bytes do not fit, and at() throws.
Report lcdData(const std::vector<quint8>& data) {
  Report result = report({0x05, 0x80 + static_cast<int>(data.size())});
  for (std::size_t i = 0; i < data.size(); ++i) result.at(2 + i) = data[i];
  return result;
}

// Gives one indented line per error, so that a failed count also shows which reports the panel
// refused and why.
std::string describe(const std::vector<std::string>& errors) {
  std::string text;
  for (const auto& error : errors) text += "\n  " + error;
  return text;
}

class VirtualPanelTest : public ::testing::Test {
 protected:
  // The vector's own size goes along, not the nominal 8, which is what lets the tests send empty,
  // short and long reports.
  void feed(const Report& r) { panel.feed(r.data(), r.size()); }
  void feed(const std::vector<Report>& reports) {
    for (const auto& r : reports) feed(r);
  }

  // The functions switched on and both displays on, as the component does at attach.
  void switchOn() {
    // The LCD function must be on before the 0x3F, because an LCD report is an error while it is
    // off. One 0x3F reaches both halves as long as the expander still has its power-up outputs
    // 0xFF, which select both. Call this before any expander write.
    feed({report({0x0C, 0x01}), report({0x01, 0x01}), report({0x04, 0x01}),
          lcdInstructions({0x3F})});
  }

  void expectNoErrors() { EXPECT_EQ(panel.errorCount(), 0u) << describe(panel.lastErrors()); }

  // The log is asked for explicitly because a default-constructed panel keeps no reports, and some
  // tests compare the log with what they fed.
  VirtualPanel panel{VirtualPanel::ReportLog::Kept};
};

TEST_F(VirtualPanelTest, PowerUpStateIsAllOffWithExpanderOutputsHigh) {
  EXPECT_EQ(panel.expanderOutputs(), 0xFF);
  EXPECT_FALSE(panel.isIicModeOn());
  EXPECT_FALSE(panel.isLcdModeOn());
  EXPECT_FALSE(panel.isRc5ModeOn());
  for (int led = 1; led <= 5; ++led) EXPECT_FALSE(panel.isLedLit(led)) << "LED " << led;
  EXPECT_EQ(panel.controller(VirtualPanel::Half::Left), Ks0108{});
  EXPECT_EQ(panel.controller(VirtualPanel::Half::Right), Ks0108{});
  const QImage glass = panel.glass();
  ASSERT_EQ(glass.size(), QSize(128, 64));
  EXPECT_EQ(glass.format(), QImage::Format_RGB32);
  // An unlit pixel is opaque white; lit ones are 0xFF000000, opaque black. The tests below compare
  // with these exact values.
  EXPECT_EQ(glass.pixel(0, 0), 0xFFFFFFFFu);
}

TEST(Ks0108Test, InstructionsSetTheirRegisters) {
  struct Case {
    quint8 byte;
    bool displayOn;
    int startLine, page, y;
  };
  // Each instruction applied to a chip at power-up (display off, everything 0).
  const Case cases[] = {
      {0x3F, true, 0, 0, 0},   {0x3E, false, 0, 0, 0},  {0x40, false, 0, 0, 0},
      {0x7F, false, 0, 0, 63}, {0x55, false, 0, 0, 21}, {0xB8, false, 0, 0, 0},
      {0xBF, false, 0, 7, 0},  {0xBB, false, 0, 3, 0},  {0xC0, false, 0, 0, 0},
      {0xFF, false, 63, 0, 0}, {0xC5, false, 5, 0, 0},
  };
  for (const Case& c : cases) {
    // A new chip for each case, so that the columns for the other registers must show their
    // power-up values and a stray change is noticed.
    Ks0108 chip;
    ASSERT_TRUE(chip.writeInstruction(c.byte)) << std::hex << int(c.byte);
    EXPECT_EQ(chip.isDisplayOn(), c.displayOn) << std::hex << int(c.byte);
    EXPECT_EQ(chip.startLine(), c.startLine) << std::hex << int(c.byte);
    EXPECT_EQ(chip.page(), c.page) << std::hex << int(c.byte);
    EXPECT_EQ(chip.yAddress(), c.y) << std::hex << int(c.byte);
  }
}

TEST(Ks0108Test, UnknownInstructionIsRefusedAndChangesNothing) {
  // Several of these lie right beside a valid range: 0x3D below the display switch, 0x80 after the
  // last Y address 0x7F, 0xB7 before page 0 at 0xB8.
  for (int byte : {0x00, 0x01, 0x3D, 0x80, 0xA0, 0xB7}) {
    Ks0108 chip;
    // Display on, page 2 and Y 5 differ from the power-up state, so a refused byte that reset a
    // register would be caught as well.
    chip.writeInstruction(0x3F);
    chip.writeInstruction(0xBA);
    chip.writeInstruction(0x45);
    const Ks0108 before = chip;
    EXPECT_FALSE(chip.writeInstruction(static_cast<quint8>(byte))) << std::hex << byte;
    EXPECT_EQ(chip, before) << std::hex << byte;
  }
}

TEST(Ks0108Test, YAddressAdvancesAfterEachDataByteAndWrapsWithinThePage) {
  Ks0108 chip;
  chip.writeInstruction(0xB8 + 2);
  // Starts three columns before the end of the page: the bytes go to 61, 62 and 63, and the fourth
  // must land in column 0.
  chip.writeInstruction(0x40 + 61);
  chip.writeData(0x11);
  chip.writeData(0x22);
  chip.writeData(0x33);  // wraps: lands at column 63, then Y becomes 0
  EXPECT_EQ(chip.yAddress(), 0);
  chip.writeData(0x44);
  EXPECT_EQ(chip.ramByte(2, 61), 0x11);
  EXPECT_EQ(chip.ramByte(2, 62), 0x22);
  EXPECT_EQ(chip.ramByte(2, 63), 0x33);
  EXPECT_EQ(chip.ramByte(2, 0), 0x44);
  EXPECT_EQ(chip.page(), 2);
  // A wrap that carried into the page would have put 0x44 here.
  EXPECT_EQ(chip.ramByte(3, 0), 0x00);
  EXPECT_EQ(chip.yAddress(), 1);
}

TEST(Ks0108Test, DataBitRIsRowEightPPlusR) {
  Ks0108 chip;
  chip.writeInstruction(0xB8 + 5);
  chip.writeInstruction(0x40 + 9);
  // Bits 0 and 7 on page 5 give rows 5 * 8 + 0 and 5 * 8 + 7, the two ends of the byte.
  chip.writeData(0x81);  // rows 40 and 47
  for (int row = 0; row < 64; ++row) {
    EXPECT_EQ(chip.ramPixel(9, row), row == 40 || row == 47) << "row " << row;
  }
}

TEST_F(VirtualPanelTest, FullPageThroughBothHalvesLandsAtItsGlassPixels) {
  switchOn();
  // Page 3: left column c gets (c & 0xFF), right column c gets ~c, each half with one address
  // command and the column advance carrying the runs.
  for (quint8 outputs : {0xDF, 0xEF}) {
    // 0xDF leaves only the left half selected and 0xEF only the right one, so the same columns 0
    // to 63 are written once per controller.
    const bool right = outputs == 0xEF;
    feed(expanderWrite(outputs));
    feed(lcdInstructions({0xC0, 0x40, 0xB8 + 3}));
    std::vector<quint8> run;
    for (int column = 0; column < 64; ++column) {
      run.push_back(static_cast<quint8>(right ? ~column : column));
      // Six data bytes are the most one report carries. The 64 columns make ten full runs and a
      // last one of four, which the second condition sends.
      if (run.size() == 6 || column == 63) {
        feed(lcdData(run));
        run.clear();
      }
    }
  }
  expectNoErrors();
  const QImage glass = panel.glass();
  for (int x = 0; x < 128; ++x) {
    const quint8 byte = static_cast<quint8>(x < 64 ? x % 64 : ~(x % 64));
    for (int y = 0; y < 64; ++y) {
      // Page 3 covers glass rows 24 to 31; every other row must have stayed blank.
      const bool lit = y / 8 == 3 && ((byte >> (y % 8)) & 1);
      ASSERT_EQ(glass.pixel(x, y), lit ? 0xFF000000u : 0xFFFFFFFFu) << x << "," << y;
    }
  }
}

TEST_F(VirtualPanelTest, LcdWriteReachesTheControllersWhoseChipSelectIsSet) {
  struct Case {
    quint8 outputs;
    bool left, right;
  };
  // Bit 4 set selects the left controller and bit 5 the right one. 0xDF has bit 4 set and bit 5
  // clear, hence left only; 0xCF clears both and 0xFF sets both.
  const Case cases[] = {{0xDF, true, false},  {0xEF, false, true}, {0xFF, true, true},
                        {0xCF, false, false}, {0x10, true, false}, {0x20, false, true}};
  for (const Case& c : cases) {
    VirtualPanel fresh;
    // Both function switches come first, since the expander write needs the I2C function and the
    // LCD reports need theirs. The display is switched on after the selection, so an unselected
    // half stays dark too.
    for (const Report& r : {report({0x01, 0x01}), report({0x04, 0x01}), expanderWrite(c.outputs),
                            lcdInstructions({0x3F, 0xB8 + 1, 0x40 + 7}), lcdData({0xA5})}) {
      fresh.feed(r.data(), r.size());
    }
    // Holds for 0xCF as well: an LCD write with no controller selected goes nowhere, but it is not
    // an error.
    EXPECT_EQ(fresh.errorCount(), 0u) << describe(fresh.lastErrors());
    const Ks0108 left = fresh.controller(VirtualPanel::Half::Left);
    const Ks0108 right = fresh.controller(VirtualPanel::Half::Right);
    EXPECT_EQ(left.ramByte(1, 7), c.left ? 0xA5 : 0x00) << std::hex << int(c.outputs);
    EXPECT_EQ(right.ramByte(1, 7), c.right ? 0xA5 : 0x00) << std::hex << int(c.outputs);
    EXPECT_EQ(left.isDisplayOn(), c.left) << std::hex << int(c.outputs);
    EXPECT_EQ(right.isDisplayOn(), c.right) << std::hex << int(c.outputs);
    // Bit 0 of 0xA5 on page 1 is row 8. The right half begins at glass column 64.
    EXPECT_EQ(fresh.isLit(7, 8), c.left);
    EXPECT_EQ(fresh.isLit(64 + 7, 8), c.right);
  }
}

TEST_F(VirtualPanelTest, StartLineShiftsTheGlassPictureUp) {
  switchOn();
  feed(expanderWrite(0xDF));
  feed(lcdInstructions({0xB8, 0x40 + 2}));
  feed(lcdData({0x01}));  // RAM row 0, column 2
  // Sets the page alone; Y keeps the value 3 that the previous data byte left.
  feed(lcdInstructions({0xB8 + 1}));
  feed(lcdData({0x01}));  // Y advanced: RAM row 8, column 3
  // The start line moves the picture without touching RAM. RAM row 0 now shows on glass row 59, as
  // (59 + 5) mod 64 is 0, and RAM row 8 shows on glass row 3.
  feed(lcdInstructions({0xC0 + 5}));
  expectNoErrors();
  // Glass row y shows RAM row (y + 5) mod 64.
  EXPECT_TRUE(panel.isLit(2, 59));
  EXPECT_TRUE(panel.isLit(3, 3));
  EXPECT_FALSE(panel.isLit(2, 0));
  EXPECT_FALSE(panel.isLit(3, 8));
  // The right half keeps its own start line.
  feed(expanderWrite(0xEF));
  feed(lcdInstructions({0xB8, 0x40 + 2}));
  feed(lcdData({0x01}));
  EXPECT_TRUE(panel.isLit(64 + 2, 0));
  EXPECT_EQ(panel.glass().pixel(2, 59), 0xFF000000u);
}

// The glass is built a byte of eight rows at a time; a start line that is no multiple of 8 makes
// each byte take rows from two RAM pages. Checked pixel by pixel against the RAM.
TEST_F(VirtualPanelTest, GlassShowsRamRowYPlusStartLineForAnyStartLine) {
  switchOn();
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (quint8 select : {quint8{0xDF}, quint8{0xEF}}) {
    feed(expanderWrite(select));
    for (int page = 0; page < 8; ++page) {
      // One address command per page is enough: sixteen runs of four bytes advance Y through all
      // 64 columns.
      feed(lcdInstructions({0xB8 + page, 0x40}));
      for (int column = 0; column < 64; column += 4) {
        std::vector<quint8> data(4);
        for (quint8& b : data) b = static_cast<quint8>(byte(random));
        feed(lcdData(data));
      }
    }
  }
  // 0 and 8 are whole pages, while 3, 13 and 63 split each glass byte between two pages; 63 also
  // wraps almost at once.
  for (int leftStart : {0, 3, 8, 13, 63}) {
    feed(expanderWrite(0xDF));
    feed(lcdInstructions({0xC0 + leftStart}));
    feed(expanderWrite(0xEF));
    // The offset of 29 gives the halves different start lines, for example 63 on the left and (63
    // + 29) mod 64 = 28 on the right, so a mix-up of the halves would show.
    feed(lcdInstructions({0xC0 + (leftStart + 29) % 64}));
    expectNoErrors();
    const QImage glass = panel.glass();
    // Mismatches are counted and reported once per start line, because a check per pixel could
    // print thousands of failures.
    int wrong = 0;
    for (int x = 0; x < 128; ++x) {
      const Ks0108 half =
          panel.controller(x < 64 ? VirtualPanel::Half::Left : VirtualPanel::Half::Right);
      for (int y = 0; y < 64; ++y) {
        const bool lit = half.ramPixel(x % 64, (y + half.startLine()) % 64);
        // The whole image and the single-pixel query must both agree with the RAM.
        if ((glass.pixel(x, y) == 0xFF000000u) != lit || panel.isLit(x, y) != lit) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << "start line " << leftStart;
  }
}

TEST_F(VirtualPanelTest, DisplayOffShowsItsHalfUnlitAndKeepsTheRam) {
  switchOn();
  feed(expanderWrite(0xFF));
  // Page 7 and column 63 with bit 7 address the bottom right corner of each half.
  feed(lcdInstructions({0xB8 + 7, 0x40 + 63}));
  feed(lcdData({0x80}));  // glass row 63 of column 63 and of column 127
  ASSERT_TRUE(panel.isLit(63, 63));
  ASSERT_TRUE(panel.isLit(127, 63));
  feed(expanderWrite(0xEF));
  feed(lcdInstructions({0x3E}));
  EXPECT_TRUE(panel.isLit(63, 63));
  EXPECT_FALSE(panel.isLit(127, 63));
  EXPECT_EQ(panel.glass().pixel(127, 63), 0xFFFFFFFFu);
  // No data is sent again, so the pixel can come back only from RAM that survived the display
  // being off.
  feed(lcdInstructions({0x3F}));
  EXPECT_TRUE(panel.isLit(127, 63));
  expectNoErrors();
}

TEST_F(VirtualPanelTest, LedsAreActiveLowWithLedFiveOnBitSeven) {
  struct Case {
    quint8 outputs;
    std::array<bool, 5> lit;
  };
  // A clear bit lights its LED: bits 0 to 3 drive LEDs 1 to 4 and bit 7 drives LED 5. 0xCE clears
  // bit 0 for LED 1 and 0x4F clears bit 7 for LED 5. 0xEF and 0x8F clear only bits 4 to 6, which
  // light nothing.
  const Case cases[] = {
      {0xFF, {false, false, false, false, false}}, {0x00, {true, true, true, true, true}},
      {0xCE, {true, false, false, false, false}},  {0xCD, {false, true, false, false, false}},
      {0xCB, {false, false, true, false, false}},  {0xC7, {false, false, false, true, false}},
      {0x4F, {false, false, false, false, true}},  {0xEF, {false, false, false, false, false}},
      {0x8F, {false, false, false, false, false}}, {0x70, {true, true, true, true, true}},
  };
  feed({report({0x01, 0x01})});
  for (const Case& c : cases) {
    feed(expanderWrite(c.outputs));
    ASSERT_EQ(panel.expanderOutputs(), c.outputs);
    for (int led = 1; led <= 5; ++led) {
      EXPECT_EQ(panel.isLedLit(led), c.lit[led - 1])
          << "outputs " << std::hex << int(c.outputs) << " LED " << led;
    }
  }
  expectNoErrors();
  // LEDs are numbered 1 to 5, so both neighbours of the range must throw.
  EXPECT_THROW(panel.isLedLit(0), std::out_of_range);
  EXPECT_THROW(panel.isLedLit(6), std::out_of_range);
}

TEST_F(VirtualPanelTest, ExpanderLatchesEachByteOfATransferAndKeepsItOpenUntilStop) {
  feed(report({0x01, 0x01}));
  // 0x84 is the start bit with a count of 4: the address and three output bytes. Each byte
  // replaces the one before, so 0x33 remains.
  feed(report({0x02, 0x84, 0x70, 0x11, 0x22, 0x33}));  // start, no stop: three bytes in turn
  EXPECT_EQ(panel.expanderOutputs(), 0x33);
  // 0x41 is the stop bit with a count of 1. A continuation carries no address, so its only byte
  // goes straight to the outputs.
  feed(report({0x02, 0x41, 0x44}));  // continues the transfer, then stops
  EXPECT_EQ(panel.expanderOutputs(), 0x44);
  expectNoErrors();
  feed(report({0x02, 0x41, 0x55}));  // nothing under way any more
  EXPECT_EQ(panel.expanderOutputs(), 0x44);
  EXPECT_EQ(panel.errorCount(), 1u);
}

// State that a malformed report must leave alone.
struct Snapshot {
  QImage glass;
  quint8 expander;
  bool iic, lcd, rc5;
  Ks0108 left, right;

  // Copies everything out of the panel, so that a later report cannot alter the values already
  // taken. The error count is left out, because a malformed report is meant to raise it.
  explicit Snapshot(const VirtualPanel& p)
      : glass(p.glass()),
        expander(p.expanderOutputs()),
        iic(p.isIicModeOn()),
        lcd(p.isLcdModeOn()),
        rc5(p.isRc5ModeOn()),
        left(p.controller(VirtualPanel::Half::Left)),
        right(p.controller(VirtualPanel::Half::Right)) {}
  // Compares member by member; a new member takes part in the check once the constructor fills it.
  bool operator==(const Snapshot&) const = default;
};

TEST_F(VirtualPanelTest, MalformedReportIsCountedAndIgnored) {
  struct Case {
    const char* name;
    std::vector<Report> before;  // well-formed reports that set the scene
    Report bad;
    const char* errorMentions;
  };
  const Case cases[] = {
      {"empty", {}, rawBytes({}), "0 bytes"},
      {"short", {}, rawBytes({0x05, 0x81, 0xFF}), "3 bytes"},
      {"long", {}, rawBytes({0x02, 0xC2, 0x70, 0x00, 0, 0, 0, 0, 0}), "9 bytes"},
      {"unknown ID", {}, report({0x03, 0xC2, 0x70}), "report ID 0x03"},
      {"report ID 0", {}, report({0x00, 0x01}), "report ID 0x00"},
      {"mode switch neither on nor off", {}, report({0x04, 0x02}), "0x02"},
      {"I2C count 0", {}, report({0x02, 0xC0, 0x70, 0x00}), "0 bytes"},
      {"I2C count 7", {}, report({0x02, 0xC7, 0x70, 0, 0, 0, 0, 0}), "7 bytes"},
      {"I2C other address", {}, report({0x02, 0xC2, 0x72, 0x00}), "0x72"},
      {"I2C read address", {}, report({0x02, 0xC2, 0x71, 0x00}), "0x71"},
      {"I2C continuation without transfer", {}, report({0x02, 0x41, 0x00}), "start"},
      {"I2C while off", {report({0x01, 0x00})}, expanderWrite(0x00), "I2C function is off"},
      {"LCD count 0", {}, report({0x05, 0x80, 0xFF}), "0 bytes"},
      {"LCD count 7", {}, report({0x05, 0x87, 1, 2, 3, 4, 5, 6}), "7 bytes"},
      {"LCD while off", {report({0x04, 0x00})}, lcdData({0xFF}), "LCD function is off"},
      {"LCD instruction while off", {report({0x04, 0x00})}, lcdInstructions({0x3E}), "off"},
      {"unknown instruction", {}, lcdInstructions({0x00}), "instruction 0x00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualPanel fresh{VirtualPanel::ReportLog::Kept};
    const auto feedTo = [&fresh](const Report& r) { fresh.feed(r.data(), r.size()); };
    // Sets a state that differs from power-up in many places: left half selected, display on, page
    // 1, and Y at 5 after the data byte written at 4. A bad report that partly acted would then
    // disturb something visible.
    for (const Report& r : {report({0x01, 0x01}), report({0x04, 0x01}), expanderWrite(0xDF),
                            lcdInstructions({0x3F, 0xB9, 0x44}), lcdData({0x0F})}) {
      feedTo(r);
    }
    for (const Report& r : c.before) feedTo(r);
    // The scene itself must be free of errors, or the count of 1 below would prove nothing about
    // the bad report.
    ASSERT_EQ(fresh.errorCount(), 0u) << describe(fresh.lastErrors());
    // Taken after the case's own preparation, so a function that it switched off does not count as
    // a change.
    const Snapshot before(fresh);

    feedTo(c.bad);
    EXPECT_EQ(fresh.errorCount(), 1u);
    EXPECT_TRUE(Snapshot(fresh) == before);
    ASSERT_EQ(fresh.lastErrors().size(), 1u);
    EXPECT_NE(fresh.lastErrors().back().find(c.errorMentions), std::string::npos)
        << fresh.lastErrors().back();
    // The log takes a refused report too, with its true length and bytes.
    EXPECT_EQ(fresh.reportLog().back(), c.bad);
  }
}

TEST_F(VirtualPanelTest, UnknownInstructionIsSkippedAndTheOthersOfItsReportAct) {
  switchOn();
  feed(expanderWrite(0xFF));  // both selected: still one error for the byte
  // The bad byte stands between two good ones: page 2 shows that the first acted, and Y 9 that
  // decoding went on after the error.
  feed(lcdInstructions({0xB8 + 2, 0x12, 0x40 + 9}));
  EXPECT_EQ(panel.errorCount(), 1u);
  for (auto half : {VirtualPanel::Half::Left, VirtualPanel::Half::Right}) {
    EXPECT_EQ(panel.controller(half).page(), 2);
    EXPECT_EQ(panel.controller(half).yAddress(), 9);
  }
}

TEST_F(VirtualPanelTest, KeepsOnlyTheLastFewErrorsButCountsAll) {
  // Five more than are kept, so the oldest must drop out while the total goes on counting.
  const std::size_t bad = VirtualPanel::kErrorsKept + 5;
  for (std::size_t i = 0; i < bad; ++i) feed(report({0x7E, static_cast<int>(i)}));
  EXPECT_EQ(panel.errorCount(), bad);
  const auto errors = panel.lastErrors();
  ASSERT_EQ(errors.size(), VirtualPanel::kErrorsKept);
  // The newest is last and names the report's place in the stream and its bytes.
  EXPECT_EQ(errors.back(), "report 21 [7E 14 00 00 00 00 00 00]: unknown report ID 0x7E");
}

TEST_F(VirtualPanelTest, LogsEveryReportAsReceivedUntilCleared) {
  const std::vector<Report> reports = {report({0x01, 0x01}), rawBytes({0x02, 0xC2}),
                                       expanderWrite(0xDE), rawBytes({})};
  feed(reports);
  EXPECT_EQ(panel.reportLog(), reports);
  EXPECT_EQ(panel.reportLogSize(), 4u);
  panel.clearLog();
  EXPECT_TRUE(panel.reportLog().empty());
  feed(report({0x04, 0x01}));
  EXPECT_EQ(panel.reportLog(), std::vector<Report>{report({0x04, 0x01})});
  // The two-byte report and the empty one are the two errors.
  EXPECT_EQ(panel.errorCount(), 2u);  // clearing the log leaves the errors alone
}

TEST(VirtualPanelWithoutLog, KeepsNoReportsButActsOnThem) {
  VirtualPanel panel;  // as the programs have it: running for hours, nobody reads a log
  for (const Report& r : {report({0x01, 0x01}), expanderWrite(0xDE)})
    panel.feed(r.data(), r.size());
  EXPECT_EQ(panel.reportLogSize(), 0u);
  EXPECT_TRUE(panel.isLedLit(1));
}

TEST_F(VirtualPanelTest, ChangeListenerRunsAfterEachReportAndMayQuery) {
  std::vector<quint8> seen;
  // The listener calls back into the panel while it is being notified. It holds a reference to a
  // local vector, so nothing may be fed to this panel once the test body has ended.
  panel.setChangeListener([&] { seen.push_back(panel.expanderOutputs()); });
  feed({report({0x01, 0x01}), expanderWrite(0xDE), rawBytes({0x01})});
  // One entry per report: the mode switch leaves 0xFF, the write gives 0xDE, and the one-byte
  // report changes nothing but still runs the listener.
  EXPECT_EQ(seen, (std::vector<quint8>{0xFF, 0xDE, 0xDE}));
}

// A picture with lit pixels in every page and half, different in each column byte.
bool pictureLit(int x, int y) {
  // Cheap and repeatable: at row 0, column 0 gives 0 and is lit, column 1 gives 7 and is not,
  // column 2 gives 14 mod 11 = 3 and is lit.
  return (x * 7 + y * 3) % 11 < 4 || (x == 127 && y == 63);
}

TEST_F(VirtualPanelTest, FullRefreshShowsThePictureOnTheGlass) {
  switchOn();
  std::vector<Report> refresh;
  for (int page = 0; page < 8; ++page) {
    for (int half = 0; half < 2; ++half) {
      refresh.push_back(expanderWrite(half == 0 ? 0xDF : 0xEF));
      refresh.push_back(lcdInstructions({0xC0, 0x40, 0xB8 + page}));
      std::vector<quint8> run;
      // The column counts across the whole glass to look up the picture, while the controller's
      // own Y starts at 0 in each half.
      for (int column = 64 * half; column < 64 * half + 64; ++column) {
        quint8 byte = 0;
        for (int r = 0; r < 8; ++r) {
          // Bit r of the byte is row r of the page, the top row being bit 0.
          if (pictureLit(column, 8 * page + r)) byte |= static_cast<quint8>(1 << r);
        }
        run.push_back(byte);
        if (run.size() == 6 || column % 64 == 63) {
          refresh.push_back(lcdData(run));
          run.clear();
        }
      }
    }
  }
  // Eight pages times two halves, each with one select, one address command and eleven data runs:
  // 16 * 13 = 208.
  ASSERT_EQ(refresh.size(), 208u);
  feed(refresh);
  expectNoErrors();

  QImage expected(128, 64, QImage::Format_RGB32);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 128; ++x) expected.setPixel(x, y, pictureLit(x, y) ? 0xFF000000 : ~0u);
  }
  EXPECT_EQ(panel.glass(), expected);
  EXPECT_EQ(panel.expanderOutputs(), 0xEF);
}

TEST_F(VirtualPanelTest, AnyBytesAreTakenWithoutHarm) {
  // A fixed seed repeats the same reports on every run with the same library, so a failure can be
  // reproduced.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> length(0, 10);
  std::uniform_int_distribution<int> byte(0, 255);
  const quint8 ids[] = {0x01, 0x02, 0x04, 0x05, 0x0C};
  constexpr int kReports = 20000;
  for (int i = 0; i < kReports; ++i) {
    // Every fifth report has a length from 0 to 10, so empty and overlong ones occur; the others
    // have the regular 8 bytes.
    Report r(static_cast<std::size_t>(i % 5 == 0 ? length(random) : 8));
    for (auto& b : r) b = static_cast<quint8>(byte(random));
    // Mostly known IDs, so the decoding paths are exercised, not just the ID check.
    if (!r.empty() && i % 4 != 0) r[0] = ids[static_cast<std::size_t>(byte(random)) % 5];
    feed(r);
  }
  EXPECT_EQ(panel.reportLogSize(), static_cast<std::size_t>(kReports));
  EXPECT_GT(panel.errorCount(), 0u);
  // Fewer errors than reports means that some were accepted, so the stream got past the first
  // checks.
  EXPECT_LT(panel.errorCount(), static_cast<quint64>(kReports));
  EXPECT_EQ(panel.glass().size(), QSize(128, 64));
}

TEST(Rc5InputReportTest, CarriesAddressCommandToggleAndTheInvertedFieldBit) {
  using Bytes = std::array<quint8, 8>;
  struct Case {
    int address, command;
    bool toggle;
    Bytes bytes;
  };
  // The second byte holds the low six bits of the command. The third holds the address, 0x20 for
  // the toggle, and 0x40 when the command is below 64. Command 76 is 64 + 12, so it sends 0x0C
  // with 0x40 clear: 0x20 + 5 = 0x25. Command 12 without toggle gives 0x40 + 5 = 0x45.
  const Case cases[] = {
      {5, 12, false, {0x0C, 0x0C, 0x45, 0, 0, 0, 0, 0}},
      {5, 76, true, {0x0C, 0x0C, 0x25, 0, 0, 0, 0, 0}},
      {0, 0, false, {0x0C, 0x00, 0x40, 0, 0, 0, 0, 0}},
      {31, 63, true, {0x0C, 0x3F, 0x7F, 0, 0, 0, 0, 0}},
      {31, 64, false, {0x0C, 0x00, 0x1F, 0, 0, 0, 0, 0}},
      {0, 127, true, {0x0C, 0x3F, 0x20, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rc5InputReport(c.address, c.command, c.toggle), c.bytes)
        << c.address << "/" << c.command << "/" << c.toggle;
  }
}

// Each value is the first one outside its range: addresses run from 0 to 31 and commands from 0 to
// 127.
TEST(Rc5InputReportTest, RejectsArgumentsOutOfRange) {
  EXPECT_THROW(rc5InputReport(32, 0, false), std::invalid_argument);
  EXPECT_THROW(rc5InputReport(-1, 0, false), std::invalid_argument);
  EXPECT_THROW(rc5InputReport(0, 128, false), std::invalid_argument);
  EXPECT_THROW(rc5InputReport(0, -1, false), std::invalid_argument);
}

TEST(VirtualPanelDeviceTest, InterfaceFeedsThePanelAndDeliversItsRemoteKeys) {
  hid::VirtualHidBackend backend;
  const auto device = backend.plug(0x07C0, 0x1501, 8);
  auto panel = std::make_shared<VirtualPanel>(VirtualPanel::ReportLog::Kept);
  // A weak pointer observes the panel without keeping it alive, which the lifetime checks at the
  // end depend on.
  const std::weak_ptr<VirtualPanel> watch = panel;
  connectPanel(*device, panel);
  std::string error;
  const auto connection = backend.open(device->info(), error);
  ASSERT_TRUE(connection) << error;

  // The receiver is silent until the RC5 function is switched on.
  EXPECT_FALSE(pressRemoteKey(*device, *panel, 5, 12, false));
  // The refused key must not be left waiting, or the read below would return it first.
  EXPECT_EQ(device->inputsQueued(), 0u);
  const Report rc5On = report({0x0C, 0x01});
  ASSERT_TRUE(connection->write(rc5On.data(), rc5On.size()));
  // Checked right after the write, so the panel must have handled the report by the time write
  // returns.
  EXPECT_TRUE(panel->isRc5ModeOn());
  EXPECT_EQ(panel->reportLog(), std::vector<Report>{rc5On});

  EXPECT_TRUE(pressRemoteKey(*device, *panel, 5, 76, true));
  std::array<quint8, 8> input{};
  ASSERT_EQ(connection->read(input.data(), input.size(), 1000), 8);
  EXPECT_EQ(input, (std::array<quint8, 8>{0x0C, 0x0C, 0x25, 0, 0, 0, 0, 0}));
  // A bad address throws even with the receiver on; it is not reported as an undelivered key.
  EXPECT_THROW(pressRemoteKey(*device, *panel, 32, 0, false), std::invalid_argument);

  // The interface keeps the panel alive until it lets go of it.
  panel.reset();
  EXPECT_FALSE(watch.expired());
  disconnectPanel(*device);
  // The test gave up its own pointer, so the panel is destroyed here only if disconnecting
  // released the last one.
  EXPECT_TRUE(watch.expired());
  // The device stays plugged in and goes on accepting writes with no panel behind it.
  EXPECT_TRUE(connection->write(rc5On.data(), rc5On.size()));
}

}  // namespace
}  // namespace emulator

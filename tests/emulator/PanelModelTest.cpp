// The panel model on its own, as a host that keeps one per program uses it: the glass it keeps
// against the controllers' RAM, what each report changed, stamps, and its cost. Built without Qt.

#include "emulator/PanelModel.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <new>
#include <random>
#include <vector>

// Every allocation of the program is counted, so that a test can tell that the model makes none.
namespace {
std::atomic<std::size_t> gAllocations{0};
}  // namespace

void* operator new(std::size_t size) {
  ++gAllocations;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete[](void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}

namespace emulator {
namespace {

using Report = std::array<std::uint8_t, 8>;
using Changes = PanelModel::Changes;

Report report(std::initializer_list<int> bytes) {
  Report result{};
  std::size_t i = 0;
  for (int byte : bytes) result.at(i++) = static_cast<std::uint8_t>(byte);
  return result;
}

Report expanderWrite(int outputs) {
  return report({0x02, 0xC2, 0x70, outputs});
}

// The glass as the controllers' own rule gives it, column byte by column byte.
protocol::PageFrame glassOfControllers(const PanelModel& model) {
  protocol::PageFrame glass{};
  for (int page = 0; page < 8; ++page)
    for (int x = 0; x < 128; ++x)
      glass[static_cast<std::size_t>(page * 128 + x)] =
          model.controller(x < 64 ? PanelModel::Half::Left : PanelModel::Half::Right)
              .glassByte(page, x % 64);
  return glass;
}

// The functions on, both halves selected and their displays on, as a program's attach leaves it.
void switchOn(PanelModel& model) {
  for (const Report& r : {report({0x0C, 0x01}), report({0x01, 0x01}), report({0x04, 0x01}),
                          expanderWrite(0xFF), report({0x05, 0x01, 0x3F})})
    model.feed(r);
}

// Reports as programs send them and some they should not: chip selects and LEDs, address
// commands, start lines that are no multiple of 8, the displays switched off and on, data runs,
// the functions switched, malformed writes.
Report randomReport(std::mt19937& random) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> kind(0, 19);
  Report r{};
  switch (kind(random)) {
    case 0:
    case 1:
      return expanderWrite(byte(random));
    case 2:  // mostly start line 0, as the frame transfer's address commands have it
      return report({0x05, 0x03, 0xC0 + (byte(random) % 4 == 0 ? byte(random) % 64 : 0),
                     0x40 + byte(random) % 64, 0xB8 + byte(random) % 8});
    case 3:
      return report({0x05, 0x01, 0xC0 + byte(random) % 64});
    case 4:
      return report({0x05, 0x01, 0x3E + byte(random) % 2});
    case 5:
      return report({0x05, 0x02, 0x40 + byte(random) % 64, 0xB8 + byte(random) % 8});
    case 6:
      return report({byte(random) % 2 ? 0x01 : 0x0C, byte(random) % 8 == 0 ? 0 : 1});
    case 7:
      return report({0x04, byte(random) % 8 == 0 ? 0 : 1});
    case 8:
      for (auto& b : r) b = static_cast<std::uint8_t>(byte(random));
      return r;
    default: {
      // A data run of 1..6 bytes, mostly sparse pictures, some bytes written again unchanged.
      const int count = 1 + byte(random) % 6;
      r[0] = 0x05;
      r[1] = static_cast<std::uint8_t>(0x80 + count);
      for (int i = 0; i < count; ++i)
        r[static_cast<std::size_t>(2 + i)] =
            static_cast<std::uint8_t>(byte(random) % 3 == 0 ? byte(random) : 0);
      return r;
    }
  }
}

TEST(PanelModelTest, GlassAndChangesFollowEveryReport) {
  PanelModel model;
  switchOn(model);
  std::mt19937 random(26);
  int glassChanges = 0;
  for (int i = 0; i < 30000; ++i) {
    const Report r = randomReport(random);
    const protocol::PageFrame glassBefore = model.glass();
    const unsigned ledsBefore = model.litLeds();
    const std::array<bool, 3> modesBefore = {model.isIicModeOn(), model.isLcdModeOn(),
                                             model.isRc5ModeOn()};
    const Changes changes = model.feed(r);
    ASSERT_EQ(model.glass(), glassOfControllers(model)) << "report " << i;
    const Changes happened = {model.glass() != glassBefore, model.litLeds() != ledsBefore,
                              std::array<bool, 3>{model.isIicModeOn(), model.isLcdModeOn(),
                                                  model.isRc5ModeOn()} != modesBefore};
    ASSERT_EQ(changes, happened) << "report " << i;
    glassChanges += changes.glass;
  }
  // The stream reached the paths it is for.
  EXPECT_GT(glassChanges, 1000);
  EXPECT_GT(model.errorCount(), 0u);
}

TEST(PanelModelTest, StampTellsWhatChangedSince) {
  struct Case {
    const char* name;
    bool displaysOn;
    std::vector<Report> reports;
    Changes changed;
  };
  const Case cases[] = {
      {"nothing", true, {}, {}},
      {"an address command and the byte already there",
       true,
       {report({0x05, 0x03, 0xC0, 0x40 + 5, 0xB8 + 2}), report({0x05, 0x81, 0x00})},
       {}},
      {"a pixel",
       true,
       {report({0x05, 0x03, 0xC0, 0x40 + 5, 0xB8 + 2}), report({0x05, 0x81, 0x10})},
       {.glass = true}},
      {"a pixel put back",
       true,
       {report({0x05, 0x03, 0xC0, 0x40, 0xB8}), report({0x05, 0x81, 0x01}),
        report({0x05, 0x03, 0xC0, 0x40, 0xB8}), report({0x05, 0x81, 0x00})},
       {.glass = true}},
      {"RAM while the displays are off", false, {report({0x05, 0x81, 0xFF})}, {}},
      {"the displays on over blank RAM", false, {report({0x05, 0x01, 0x3F})}, {}},
      {"the chip selects alone", true, {expanderWrite(0xDF), expanderWrite(0xEF)}, {}},
      {"an LED", true, {expanderWrite(0xFE)}, {.leds = true}},
      {"a function switched to what it was", true, {report({0x04, 0x01})}, {}},
      {"the receiver off", true, {report({0x0C, 0x00})}, {.modes = true}},
      {"malformed reports",
       true,
       {report({0x03}), report({0x05, 0x87}), report({0x02, 0xC2, 0x72, 0x00})},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelModel model;
    for (const Report& r :
         {report({0x0C, 0x01}), report({0x01, 0x01}), report({0x04, 0x01}), expanderWrite(0xFF)})
      model.feed(r);
    if (c.displaysOn) model.feed(report({0x05, 0x01, 0x3F}));
    const PanelModel::Stamp stamp = model.stamp();
    for (const Report& r : c.reports) model.feed(r);
    EXPECT_EQ(model.changedSince(stamp), c.changed);
    EXPECT_EQ(model.stamp() == stamp, !c.changed.any());
  }
}

TEST(PanelModelTest, LitLedsTakeTheCoresBitOrder) {
  struct Case {
    int outputs;
    unsigned lit;
  };
  const Case cases[] = {{0xFF, 0x00}, {0x00, 0x1F}, {0xCE, 0x01}, {0xC7, 0x08}, {0x4F, 0x10}};
  for (const Case& c : cases) {
    PanelModel model;
    model.feed(report({0x01, 0x01}));
    model.feed(expanderWrite(c.outputs));
    EXPECT_EQ(model.litLeds(), c.lit) << std::hex << c.outputs;
  }
}

TEST(PanelModelTest, ErrorOfALongReportKeepsItsFirstBytes) {
  PanelModel model;
  std::vector<std::uint8_t> longReport(40, 0xAB);
  model.feed(longReport);
  ASSERT_EQ(model.lastErrors().size(), 1u);
  EXPECT_EQ(model.lastErrors().back(),
            "report 1 [AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB ...]: report of 40 bytes, "
            "not 8");
}

// A host keeps a model per program: 32 of them, fed a full picture each and then a flood of
// malformed reports, take no memory beyond their own size.
TEST(PanelModelTest, ManyModelsTakeNoMemoryBeyondTheirSize) {
  constexpr std::size_t kModels = 32;
  std::vector<Report> picture;
  for (int page = 0; page < 8; ++page)
    for (int half = 0; half < 2; ++half) {
      picture.push_back(expanderWrite(half == 0 ? 0xDE : 0xEE));
      picture.push_back(report({0x05, 0x03, 0xC0, 0x40, 0xB8 + page}));
      for (int column = 0; column < 64; column += 4)
        picture.push_back(report({0x05, 0x84, column, page, 0xFF, 0x81}));
    }
  const std::vector<Report> flood = {report({0x7E}), report({0x02, 0x41, 0x00}),
                                     report({0x05, 0x81, 0x12}), report({0x05, 0x01, 0x00})};
  auto models = std::make_unique<std::array<PanelModel, kModels>>();
  const std::size_t allocationsBefore = gAllocations;
  for (PanelModel& model : *models) {
    switchOn(model);
    for (const Report& r : picture) model.feed(r);
    model.feed(report({0x04, 0x00}));
    for (int i = 0; i < 1000; ++i) model.feed(flood[static_cast<std::size_t>(i) % flood.size()]);
  }
  const PanelModel fresh;
  const std::size_t allocations = gAllocations - allocationsBefore;
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ((*models)[31].glass(), (*models)[0].glass());
  EXPECT_NE((*models)[31].glass(), fresh.glass());
  EXPECT_EQ((*models)[31].errorCount(), 1000u);
  RecordProperty("bytes_per_model", static_cast<int>(sizeof(PanelModel)));
  EXPECT_LE(sizeof(PanelModel), 4096u) << "a model per program should stay small";
}

}  // namespace
}  // namespace emulator

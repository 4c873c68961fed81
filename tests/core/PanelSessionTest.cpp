// The panel core's session on the in-process bus, with the panel model as the panel: what the
// glass and the LEDs show, the remote's presses, and unplugging and plugging in under a session.

#include "backends/DeviceEvents.h"
#include "backends/virtual/VirtualHidBackend.h"
#include "core/PanelList.h"
#include "core/PanelSession.h"
#include "emulator/VirtualPanel.h"
#include "emulator/VirtualPanelDevice.h"
#include "protocol/PageFrame.h"
#include "tests/support/GlassPicture.h"
#include "tests/support/Waiting.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using core::PanelSession;
using core::SessionNotice;
using Kind = SessionNotice::Kind;
using namespace std::chrono_literals;

// The notices a session has told, and a wait for the next ones.
class Notices {
 public:
  // The returned function holds a pointer to this object, so the Notices must outlive the session
  // it is given to. In the fixture the sessions are locals of the tests and go before the member
  // Told.
  PanelSession::NoticeHandler handler() {
    return [this](const SessionNotice& notice) {
      {
        // The lock ends with the inner block, before the notify, so a woken waiter does not run
        // straight into a mutex that is still held.
        std::lock_guard lock(FMutex);
        FSeen.push_back(notice);
      }
      FCame.notify_all();
    };
  }
  // Waits (for as long as a loaded machine may need) until Count notices of Kind have come.
  bool waitFor(Kind kind, int count = 1) {
    // Notices that came before the call count too, because the condition is tested before the
    // first sleep. The count runs from the start of the test: after a replug, wait for two
    // Attached notices, as the first open gave one. Returns false after 30 seconds without them.
    std::unique_lock lock(FMutex);
    return FCame.wait_for(lock, 30s, [&] { return countLocked(kind) >= count; });
  }
  int count(Kind kind) {
    std::lock_guard lock(FMutex);
    return countLocked(kind);
  }
  // Returns a copy, so the caller can look through it while more notices come in.
  std::vector<SessionNotice> all() {
    std::lock_guard lock(FMutex);
    return FSeen;
  }

 private:
  // FMutex must be held by the caller. The wait condition in waitFor runs with it locked and would
  // deadlock by calling count(), which locks it again.
  int countLocked(Kind kind) const {
    int n = 0;
    for (const SessionNotice& notice : FSeen) n += notice.kind == kind;
    return n;
  }
  std::mutex FMutex;
  std::condition_variable FCame;
  // Grows in order of arrival and is not cleared, so front() is the first notice of the test.
  std::vector<SessionNotice> FSeen;
};

// A panel on the bus: its interface and the model fed with its reports.
struct Panel {
  // Empty until Plug fills it in; the tests pass it to unplug and send the remote's input through
  // it.
  std::shared_ptr<hid::VirtualHidBackend::Device> device;
  // Keeps a log of the reports, which the test of sending only changes counts. A new Panel has a
  // new model, so what a replugged one shows must have come from the session.
  std::shared_ptr<emulator::VirtualPanel> model =
      std::make_shared<emulator::VirtualPanel>(emulator::VirtualPanel::ReportLog::Kept);
};

using testsupport::LitLeds;
using testsupport::Picture;
using testsupport::Shows;

class PanelSessionTest : public ::testing::Test {
 protected:
  // The known panel product is plugged in under its own vendor number, any other product under the
  // made-up 0x1234.
  Panel Plug(std::uint16_t product = protocol::kPanelProductAnyVendor, std::string serial = {}) {
    Panel panel;
    // The model takes the reports from the plug-in on: the session may open it at once.
    panel.device = Backend->plug(
        product == protocol::kPanelProduct ? protocol::kPanelVendor : std::uint16_t{0x1234},
        product, 8, 1, std::move(serial),
        [model = panel.model](const std::uint8_t* report, std::size_t length) {
          // The callback holds its own share of the model, so reports still find it after the
          // Panel has been moved or copied out of this function.
          model->feed(report, length);
        });
    return panel;
  }

  // Builds a session without opening it. The notices handler is in the options from the start, so
  // even the first notice is recorded.
  std::unique_ptr<PanelSession> Session(core::PanelChoice choice = {},
                                        PanelSession::Clock::duration releaseGap = 200ms) {
    PanelSession::Options options;
    options.choice = std::move(choice);
    options.releaseGap = releaseGap;
    options.notices = Told.handler();
    return std::make_unique<PanelSession>(Backend, std::move(options));
  }

  std::shared_ptr<hid::VirtualHidBackend> Backend = std::make_shared<hid::VirtualHidBackend>();
  Notices Told;
};

TEST_F(PanelSessionTest, OpenTakesThePanelAndClearsItWithEveryModeOn) {
  const Panel panel = Plug();
  auto session = Session();
  std::string error;
  ASSERT_TRUE(session->open(error)) << error;
  EXPECT_TRUE(panel.model->isRc5ModeOn());
  EXPECT_TRUE(panel.model->isLcdModeOn());
  EXPECT_TRUE(panel.model->isIicModeOn());
  EXPECT_TRUE(Shows(*panel.model, {}));
  EXPECT_EQ(LitLeds(*panel.model), std::vector<int>{});
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list of errors.
  EXPECT_EQ(panel.model->errorCount(), 0u) << panel.model->lastErrors().front();
  ASSERT_TRUE(Told.waitFor(Kind::Attached));
  // Being the first notice, Attached also shows that no Missing came before it when a panel was
  // there at the open.
  EXPECT_EQ(Told.all().front().info.path, panel.device->info().path);
}

TEST_F(PanelSessionTest, FramesLedsAndRotationReachTheGlassSendingOnlyWhatChanged) {
  const Panel panel = Plug();
  auto session = Session();
  std::string error;
  ASSERT_TRUE(session->open(error)) << error;
  // A half turn maps the four corners onto each other, so only the fifth pixel can tell a turned
  // picture from an upright one.
  const protocol::PageFrame corners = Picture({{0, 0}, {127, 0}, {0, 63}, {127, 63}, {70, 20}});
  session->show(corners);
  EXPECT_TRUE(Shows(*panel.model, corners));
  session->setLeds(0b10101 | 0xE0);  // bits above LED 5 are ignored
  EXPECT_EQ(LitLeds(*panel.model), (std::vector<int>{1, 3, 5}));
  // The value read back is the masked one: 0xF5 went in, and its low five bits, 0x15, remain.
  EXPECT_EQ(session->leds(), 0b10101u);

  // Empties the log so that the sizes below count only the reports sent by the calls after it.
  panel.model->clearLog();
  session->show(Picture({{0, 0}, {127, 0}, {0, 63}, {127, 63}, {71, 20}}));
  // One column byte each for the pixel that went and the one that came: one run of two bytes,
  // addressed, in the half already selected.
  EXPECT_EQ(panel.model->reportLogSize(), 2u);
  session->show(Picture({{0, 0}, {127, 0}, {0, 63}, {127, 63}, {71, 20}}));
  EXPECT_EQ(panel.model->reportLogSize(), 2u) << "an unchanged picture sends nothing";

  session->setRotate180(true);
  // The pixel at (71, 20) moves to (127 - 71, 63 - 20) = (56, 43), into the left half; the LEDs
  // stay as they are.
  EXPECT_TRUE(Shows(*panel.model, Picture({{127, 63}, {0, 63}, {127, 0}, {0, 0}, {56, 43}})));
  EXPECT_EQ(LitLeds(*panel.model), (std::vector<int>{1, 3, 5}));
  session->setRotate180(false);
  EXPECT_TRUE(Shows(*panel.model, Picture({{0, 0}, {127, 0}, {0, 63}, {127, 63}, {71, 20}})));
  EXPECT_EQ(panel.model->errorCount(), 0u);
}

// The LEDs the host keeps (the service's LED rules) ride in every expander byte: a picture's
// transfer across both halves, the screens' own LEDs changing, a rotation's restore and a replug
// leave them as kept.
TEST_F(PanelSessionTest, KeptLedsStayThroughTransfersAndTheOtherLedsStayTheScreens) {
  Panel panel = Plug();
  auto session = Session();
  std::string error;
  ASSERT_TRUE(session->open(error)) << error;
  session->setLeds(0b00111);
  session->setKeptLeds(0b10010, 0b10000);  // LED 5 lit, LED 2 dark, whatever the screen says
  EXPECT_EQ(LitLeds(*panel.model), (std::vector<int>{1, 3, 5}));
  EXPECT_EQ(session->leds(), 0b00111u) << "leds() tells the screen's";
  session->setLeds(0b01010);
  EXPECT_EQ(LitLeds(*panel.model), (std::vector<int>{4, 5}));
  const protocol::PageFrame wide = Picture({{0, 0}, {63, 10}, {64, 20}, {127, 63}});
  session->show(wide);
  EXPECT_TRUE(Shows(*panel.model, wide));
  EXPECT_EQ(LitLeds(*panel.model), (std::vector<int>{4, 5}));
  session->setKeptLeds(0b10010, 0b00010);
  EXPECT_EQ(LitLeds(*panel.model), (std::vector<int>{2, 4}));
  session->setRotate180(true);
  EXPECT_EQ(LitLeds(*panel.model), (std::vector<int>{2, 4}));
  Backend->unplug(panel.device);
  ASSERT_TRUE(Told.waitFor(Kind::Lost));
  const Panel again = Plug();
  ASSERT_TRUE(Told.waitFor(Kind::Attached, 2));
  EXPECT_EQ(LitLeds(*again.model), (std::vector<int>{2, 4}));
  session->setKeptLeds(0, 0);
  EXPECT_EQ(LitLeds(*again.model), (std::vector<int>{2, 4})) << "given back: the screen's";
  session->setLeds(0b00001);
  EXPECT_EQ(LitLeds(*again.model), (std::vector<int>{1}));
  EXPECT_EQ(again.model->errorCount(), 0u);
}

TEST_F(PanelSessionTest, ARotationTheGlassHasAlreadySendsNothing) {
  const Panel panel = Plug();
  auto session = Session();
  std::string error;
  ASSERT_TRUE(session->open(error)) << error;
  const protocol::PageFrame picture = Picture({{0, 0}, {20, 5}, {127, 40}});
  session->show(picture);
  panel.model->clearLog();
  session->setRotate180(false);
  EXPECT_EQ(panel.model->reportLogSize(), 0u);
  EXPECT_TRUE(Shows(*panel.model, picture)) << "upright stays upright";
  session->setRotate180(true);
  session->setRotate180(true);
  EXPECT_TRUE(Shows(*panel.model, protocol::rotated180(picture))) << "turned once";
  EXPECT_TRUE(session->rotate180());
}

// The session's pictures go out as the report planner plans them: the blank picture of the attach
// to both controllers at once, then a change of every byte going on where that left them.
TEST_F(PanelSessionTest, PicturesGoOutInTheFewestReports) {
  const Panel panel = Plug();
  auto session = Session();
  std::string error;
  ASSERT_TRUE(session->open(error)) << error;
  // The four mode reports and the expander byte; both controllers selected once, then each page a
  // block of 64 bytes: its address and eleven data writes (the full refresh takes 208).
  EXPECT_EQ(panel.model->reportLogSize(), 4u + 1u + 1u + 8u * 12u);
  panel.model->clearLog();
  protocol::PageFrame lit;
  lit.fill(0xFF);
  session->show(lit);
  EXPECT_TRUE(Shows(*panel.model, lit));
  // Page 7 goes on from where the blank picture ended without an address (368 reports before).
  EXPECT_EQ(panel.model->reportLogSize(), 7u * 12u + 11u);
  EXPECT_EQ(panel.model->errorCount(), 0u);
}

TEST_F(PanelSessionTest, WithoutAPanelOpenSaysSoAndThePanelPluggedInLaterGetsThePicture) {
  auto session = Session();
  std::string error;
  core::ProblemKind kind = core::ProblemKind::None;
  EXPECT_FALSE(session->open(error, &kind));
  EXPECT_EQ(error, "no panel found");
  EXPECT_EQ(kind, core::ProblemKind::NotFound);
  EXPECT_TRUE(Told.waitFor(Kind::Missing));
  const protocol::PageFrame picture = Picture({{3, 4}, {100, 50}});
  session->show(picture);
  session->setLeds(0b00010);

  const Panel panel = Plug();
  ASSERT_TRUE(Told.waitFor(Kind::Attached));
  EXPECT_TRUE(session->attached());
  EXPECT_TRUE(Shows(*panel.model, picture));
  EXPECT_EQ(LitLeds(*panel.model), std::vector<int>{2});
  EXPECT_TRUE(panel.model->isLcdModeOn());
}

TEST_F(PanelSessionTest, APanelUnpluggedAndPluggedInAgainGetsWhatWasShownMeanwhile) {
  Panel panel = Plug();
  auto session = Session();
  std::string error;
  ASSERT_TRUE(session->open(error)) << error;
  session->show(Picture({{1, 1}}));
  session->setLeds(0b00001);

  Backend->unplug(panel.device);
  // Waiting for the loss makes sure that the calls below reach a session without a panel, and so
  // test what it stores.
  ASSERT_TRUE(Told.waitFor(Kind::Lost));
  EXPECT_FALSE(session->attached());
  const protocol::PageFrame meanwhile = Picture({{2, 2}, {120, 60}});
  session->show(meanwhile);
  session->setLeds(0b11000);
  session->setRotate180(true);

  const Panel again = Plug();
  ASSERT_TRUE(Told.waitFor(Kind::Attached, 2));
  // The frame was stored upright and the rotation set after it, yet the new panel must get the two
  // combined.
  EXPECT_TRUE(Shows(*again.model, protocol::rotated180(meanwhile)));
  EXPECT_EQ(LitLeds(*again.model), (std::vector<int>{4, 5}));
  EXPECT_EQ(again.model->errorCount(), 0u);
}

// A lost panel's notice carries why, for hosts that tell a panel gone from one that failed,
// and the same in words for their users.
TEST_F(PanelSessionTest, ALostPanelsNoticeTellsWhetherItWentAway) {
  using Reason = SessionNotice::Reason;
  Panel panel = Plug();
  auto session = Session();
  std::string error;
  ASSERT_TRUE(session->open(error)) << error;
  panel.device->setReadsFail(true);
  ASSERT_TRUE(Told.waitFor(Kind::Lost));
  panel.device->setReadsFail(false);
  // While its reads failed the panel may have been taken again and lost again, as often as the
  // session's thread came round: every one of those losses is a failed read.
  ASSERT_TRUE(testsupport::WaitFor([&] { return session->attached(); }));
  const int unreadable = Told.count(Kind::Lost);
  Backend->unplug(panel.device);
  ASSERT_TRUE(Told.waitFor(Kind::Lost, unreadable + 1));
  std::vector<SessionNotice> lost = Told.all();
  std::erase_if(lost, [](const SessionNotice& notice) { return notice.kind != Kind::Lost; });
  for (int i = 0; i < unreadable; ++i) {
    EXPECT_EQ(lost[i].reason, Reason::Unreadable) << lost[i].detail;
    EXPECT_EQ(lost[i].detail, "it can no longer be read");
    EXPECT_TRUE(lost[i].wentAway());
  }
  // The unplug shows as a failed read, in the listing after the backend's change note, or, where
  // the session was writing to it just then, as a failed write.
  const SessionNotice& unplugged = lost[unreadable];
  const std::map<Reason, std::pair<std::string, bool>> told = {
      {Reason::Unplugged, {"it was unplugged", true}},
      {Reason::Unreadable, {"it can no longer be read", true}},
      {Reason::WriteFailed, {"a write failed", false}}};
  ASSERT_TRUE(told.count(unplugged.reason)) << unplugged.detail;
  EXPECT_EQ(unplugged.detail, told.at(unplugged.reason).first);
  EXPECT_EQ(unplugged.wentAway(), told.at(unplugged.reason).second) << unplugged.detail;
  EXPECT_FALSE((SessionNotice{Kind::Lost, {}, "a write failed", Reason::WriteFailed}.wentAway()));
}

TEST_F(PanelSessionTest, TheGlassGoesDarkKeepingItsPictureAndStaysDarkAcrossAReplug) {
  Panel panel = Plug();
  auto session = Session();
  std::string error;
  ASSERT_TRUE(session->open(error)) << error;
  const protocol::PageFrame picture = Picture({{5, 5}, {65, 33}});
  session->show(picture);
  session->setDisplayOn(false);
  using Half = emulator::VirtualPanel::Half;
  // Each half of the glass has a controller of its own, so switching the display has to reach
  // both.
  EXPECT_FALSE(panel.model->controller(Half::Left).isDisplayOn());
  EXPECT_FALSE(panel.model->controller(Half::Right).isDisplayOn());
  EXPECT_TRUE(Shows(*panel.model, {}));

  Backend->unplug(panel.device);
  ASSERT_TRUE(Told.waitFor(Kind::Lost));
  const Panel again = Plug();
  ASSERT_TRUE(Told.waitFor(Kind::Attached, 2));
  EXPECT_FALSE(again.model->controller(Half::Left).isDisplayOn()) << "still off after the replug";
  EXPECT_FALSE(again.model->controller(Half::Right).isDisplayOn());
  session->setDisplayOn(true);
  // No show() comes after the replug, so this picture can only be the one the session stored.
  EXPECT_TRUE(Shows(*again.model, picture)) << "the picture was kept while the glass was off";
}

TEST_F(PanelSessionTest, RemoteCodesArePressesHoldsAndReleases) {
  const Panel panel = Plug();
  // The two codes of the held key must come within the gap, the test's thread and the session's
  // reader however slow: a gap of a second is far above that on a busy machine.
  auto session = Session({}, 1s);
  std::string error;
  ASSERT_TRUE(session->open(error)) << error;
  EXPECT_FALSE(session->nextEvent(0ms)) << "nothing pressed yet";

  ASSERT_TRUE(emulator::pressRemoteKey(*panel.device, *panel.model, 5, 87, true));
  ASSERT_TRUE(emulator::pressRemoteKey(*panel.device, *panel.model, 5, 87, true));
  const auto press = session->nextEvent(30s);
  ASSERT_TRUE(press);
  EXPECT_EQ(press->kind, protocol::PressKind::Press);
  EXPECT_EQ(press->code, (protocol::Rc5Code{5, 87, true}));
  const auto hold = session->nextEvent(30s);
  ASSERT_TRUE(hold);
  EXPECT_EQ(hold->kind, protocol::PressKind::Hold);
  // No more codes: the key goes up once the gap has passed after its last code.
  const auto release = session->nextEvent(30s);
  ASSERT_TRUE(release);
  EXPECT_EQ(release->kind, protocol::PressKind::Release);
  EXPECT_EQ(release->code, (protocol::Rc5Code{5, 87, true}));
  EXPECT_GE(release->at - hold->at, 1s);
}

TEST_F(PanelSessionTest, AKeyHeldWhenThePanelGoesIsLetGoAtOnce) {
  const Panel panel = Plug();
  // With a gap of an hour, a release within the 30 seconds below cannot come from the gap running
  // out; it has to come from the unplugging.
  auto session = Session({}, 1h);
  std::string error;
  ASSERT_TRUE(session->open(error)) << error;
  ASSERT_TRUE(emulator::pressRemoteKey(*panel.device, *panel.model, 0, 20, false));
  // Takes the press out first, so that the next event can be the release.
  ASSERT_TRUE(session->nextEvent(30s));
  Backend->unplug(panel.device);
  const auto release = session->nextEvent(30s);
  ASSERT_TRUE(release) << "the key would stay down for the hour of its gap";
  EXPECT_EQ(release->kind, protocol::PressKind::Release);
}

TEST_F(PanelSessionTest, ThePanelIsChosenByPathBySerialOrAsTheFirstThatCanBeUsed) {
  Panel busy = Plug(protocol::kPanelProduct, "A-1");
  busy.device->setOpenProblem("the panel is held by another program");
  const Panel second = Plug(protocol::kPanelProductAnyVendor, "B-2");
  const Panel third = Plug(protocol::kPanelProductAnyVendor, "C-3");
  struct Case {
    core::PanelChoice choice;
    const Panel* expected;
  };
  const Case cases[] = {
      {{}, &second},
      {{third.device->info().path, ""}, &third},
      {{"", "C-3"}, &third},
      {{"", "B-2"}, &second},
  };
  for (const Case& c : cases) {
    auto session = Session(c.choice);
    std::string error;
    ASSERT_TRUE(session->open(error)) << c.choice.describe() << ": " << error;
    EXPECT_EQ(session->panel()->path, c.expected->device->info().path) << c.choice.describe();
  }

  auto held = Session({busy.device->info().path, ""});
  std::string error;
  core::ProblemKind kind = core::ProblemKind::None;
  EXPECT_FALSE(held->open(error, &kind));
  EXPECT_EQ(error, "the panel at " + busy.device->info().path + " cannot be used: " +
                       busy.device->info().path + ": the panel is held by another program");
  EXPECT_EQ(kind, core::ProblemKind::Busy);
  auto unknown = Session({"", "Z-9"});
  EXPECT_FALSE(unknown->open(error, &kind));
  EXPECT_EQ(error, "no panel found (the panel with serial number Z-9)");
  EXPECT_EQ(kind, core::ProblemKind::NotFound);
}

// An interface with the panel's IDs whose report descriptor cannot be read (no access to the USB
// device, claimed by another program): it may be the panel, and is told with why, not taken for no
// panel at all ("plug a panel in" to a user whose panel is plugged in).
TEST_F(PanelSessionTest, APanelWhoseDescriptorCannotBeReadIsToldWithWhyNotAsNoPanel) {
  const auto unreadable = Backend->plug(protocol::kPanelVendor, protocol::kPanelProduct, 0, 1, "",
                                        [](const std::uint8_t*, std::size_t) {});
  auto quiet = Session();
  std::string error;
  core::ProblemKind kind = core::ProblemKind::None;
  EXPECT_FALSE(quiet->open(error, &kind));
  EXPECT_EQ(error, "no panel found") << "without a reason to tell, it is no panel";
  EXPECT_EQ(kind, core::ProblemKind::NotFound);
  EXPECT_TRUE(core::listPanels(*Backend).empty());

  // The device's other interface, unreadable alike, with the same reason: told once for both.
  const auto other = Backend->plug(protocol::kPanelVendor, protocol::kPanelProduct, 0, 0, "",
                                   [](const std::uint8_t*, std::size_t) {});
  const std::string denied = "No permission to use the USB device 07c0:1500: not writable";
  unreadable->setOpenProblem(denied, true);
  other->setOpenProblem(denied, true);
  const std::vector<core::PanelEntry> listed = core::listPanels(*Backend);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed.front().problem, denied);
  auto session = Session();
  EXPECT_FALSE(session->open(error, &kind));
  EXPECT_EQ(error, "a panel cannot be used: " + unreadable->info().path + ", " +
                       other->info().path + ": " + denied);
  EXPECT_EQ(kind, core::ProblemKind::NoPermission);
}

TEST_F(PanelSessionTest, APanelThatThisProgramHoldsIsNotOpenedAgainButToldAsItsOwn) {
  const Panel panel = Plug();
  auto first = Session();
  std::string error;
  ASSERT_TRUE(first->open(error)) << error;
  const std::string path = panel.device->info().path;
  const std::vector<core::PanelEntry> listed = core::listPanels(*Backend);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed.front().problem, "this program already has it open");

  auto second = Session({path, ""});
  core::ProblemKind kind = core::ProblemKind::None;
  EXPECT_FALSE(second->open(error, &kind));
  EXPECT_EQ(error, "the panel at " + path + " cannot be used: " + path +
                       ": this program already has it open");
  EXPECT_EQ(kind, core::ProblemKind::Busy);
  second.reset();
  EXPECT_TRUE(first->attached()) << "the holder keeps it";

  first->close();
  EXPECT_EQ(core::listPanels(*Backend).front().problem, "") << "given back";
  auto third = Session();
  EXPECT_TRUE(third->open(error)) << error;
}

TEST_F(PanelSessionTest, AnInterruptedWaitReturnsWithoutAnEventOnceAndAnEventComesFirst) {
  const Panel panel = Plug();
  auto session = Session({}, 1h);
  std::string error;
  ASSERT_TRUE(session->open(error)) << error;
  bool interrupted = false;
  std::optional<core::RemoteEvent> got;
  std::thread waiter([&] { got = session->nextEvent(std::nullopt, &interrupted); });
  session->interruptWait();
  waiter.join();  // would wait for a key for ever
  EXPECT_FALSE(got);
  EXPECT_TRUE(interrupted);
  EXPECT_FALSE(session->nextEvent(0ms, &interrupted));
  EXPECT_FALSE(interrupted) << "one interruption ends one wait";

  // Another key releases the first one and is pressed, both told at once: once the release is
  // read, the press waits. An interruption then comes after it, however long the wait.
  ASSERT_TRUE(emulator::pressRemoteKey(*panel.device, *panel.model, 0, 20, false));
  ASSERT_TRUE(emulator::pressRemoteKey(*panel.device, *panel.model, 0, 21, false));
  ASSERT_TRUE(session->nextEvent(30s));
  const auto release = session->nextEvent(30s);
  ASSERT_TRUE(release);
  EXPECT_EQ(release->kind, protocol::PressKind::Release);
  session->interruptWait();
  const auto press = session->nextEvent(std::nullopt, &interrupted);
  ASSERT_TRUE(press);
  EXPECT_EQ(press->code.command, 21);
  EXPECT_FALSE(interrupted);
  EXPECT_FALSE(session->nextEvent(std::nullopt, &interrupted));
  EXPECT_TRUE(interrupted);
}

TEST_F(PanelSessionTest, CloseLeavesThePanelBlankDarkWithItsModesOffAndStopsEvents) {
  const Panel panel = Plug();
  auto session = Session();
  std::string error;
  ASSERT_TRUE(session->open(error)) << error;
  session->show(Picture({{10, 10}, {90, 40}}));
  session->setLeds(0b11111);
  session->close();
  // The panel is read without waiting, so close() has to have sent its last reports by the time it
  // returns.
  EXPECT_TRUE(Shows(*panel.model, {}));
  EXPECT_EQ(LitLeds(*panel.model), std::vector<int>{});
  EXPECT_FALSE(panel.model->isLcdModeOn());
  EXPECT_FALSE(panel.model->isIicModeOn());
  EXPECT_EQ(Told.count(Kind::LetGo), 1);
  // nullopt sets no time limit: on an open session with no key pressed this call would go on
  // waiting.
  EXPECT_FALSE(session->nextEvent(std::nullopt)) << "returns at once after close";
  session->show(Picture({{1, 1}}));  // only stored
  EXPECT_TRUE(Shows(*panel.model, {}));
  session->close();
  // The count is still one, so closing a closed session tells nothing more.
  EXPECT_EQ(Told.count(Kind::LetGo), 1);
}

TEST_F(PanelSessionTest, TheInputReportsAreSeenAsTheyAre) {
  const Panel panel = Plug();
  std::mutex mutex;
  std::condition_variable came;
  std::vector<std::vector<std::uint8_t>> inputs;
  PanelSession::Options options;
  options.inputReports = [&](const std::uint8_t* report, std::size_t length,
                             const std::optional<protocol::Rc5Code>&) {
    {
      std::lock_guard lock(mutex);
      inputs.emplace_back(report, report + length);
    }
    came.notify_all();
  };
  PanelSession session(Backend, std::move(options));
  std::string error;
  ASSERT_TRUE(session.open(error)) << error;
  // The panel's input reports are seen as they are, remote codes and others.
  panel.device->sendInput({0x0C, 0x14, 0x40, 0, 0, 0, 0, 0});
  panel.device->sendInput({0x03, 0x01, 0x02, 0, 0, 0, 0, 0});
  std::unique_lock lock(mutex);
  came.wait_for(lock, 30s, [&] { return inputs.size() >= 2; });
  EXPECT_EQ(inputs, (std::vector<std::vector<std::uint8_t>>{{0x0C, 0x14, 0x40, 0, 0, 0, 0, 0},
                                                            {0x03, 0x01, 0x02, 0, 0, 0, 0, 0}}));
  lock.unlock();
  const auto press = session.nextEvent(30s);
  ASSERT_TRUE(press) << "the remote code is a key all the same";
  EXPECT_EQ(press->code, (protocol::Rc5Code{0, 20, false}));
}

// A host that passes the input reports on to a program that takes its time (the panel service's
// holder that stops reading) holds up neither the keys nor the session's other calls: while the
// handler still waits, the report's key is there for nextEvent() and the LEDs can be set.
TEST_F(PanelSessionTest, AnInputReportHandlerThatWaitsHoldsUpNeitherTheKeysNorTheSession) {
  const Panel panel = Plug();
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false, goOn = false;
  std::optional<protocol::Rc5Code> passedCode;
  PanelSession::Options options;
  options.inputReports = [&](const std::uint8_t*, std::size_t,
                             const std::optional<protocol::Rc5Code>& code) {
    std::unique_lock lock(mutex);
    passedCode = code;
    entered = true;
    changed.notify_all();
    changed.wait(lock, [&] { return goOn; });
  };
  PanelSession session(Backend, std::move(options));
  struct LetGo {
    std::mutex& Mutex;
    std::condition_variable& Changed;
    bool& GoOn;
    void Now() {
      {
        std::lock_guard lock(Mutex);
        GoOn = true;
      }
      Changed.notify_all();
    }
    ~LetGo() { Now(); }
  } letGo{mutex, changed, goOn};
  std::string error;
  ASSERT_TRUE(session.open(error)) << error;
  panel.device->sendInput({0x0C, 0x14, 0x40, 0, 0, 0, 0, 0});
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return entered; }));
    EXPECT_EQ(passedCode, (protocol::Rc5Code{0, 20, false})) << "the code decoded once, passed on";
  }
  // On threads of their own, so that calls that wait for the handler fail the test, not hang it.
  auto press = std::async(std::launch::async, [&] { return session.nextEvent(30s); });
  auto leds = std::async(std::launch::async, [&] { session.setLeds(0b00001); });
  const bool pressCame = press.wait_for(30s) == std::future_status::ready;
  const bool ledsSet = leds.wait_for(30s) == std::future_status::ready;
  letGo.Now();  // only now; and before the calls still waiting are waited for
  ASSERT_TRUE(pressCame) << "the key waited for the handler";
  const std::optional<core::RemoteEvent> event = press.get();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->code, (protocol::Rc5Code{0, 20, false}));
  EXPECT_TRUE(ledsSet) << "setLeds() waited for the handler";
  leds.get();
  EXPECT_EQ(LitLeds(*panel.model), std::vector<int>{1});
}

TEST_F(PanelSessionTest, TheSessionsDeviceEventsTellItsHoldOnThePanel) {
  std::mutex mutex;
  std::vector<std::string> events;
  // Added before the panel is plugged in, so the list starts with the session's first hold on it.
  const int listener = hid::addDeviceEventListener([&](const hid::DeviceEvent& event) {
    std::lock_guard lock(mutex);
    events.push_back(hid::deviceEventName(event.kind));
  });
  Panel panel = Plug();
  auto session = Session();
  std::string error;
  ASSERT_TRUE(session->open(error)) << error;
  Backend->unplug(panel.device);
  ASSERT_TRUE(Told.waitFor(Kind::Lost));
  const Panel again = Plug();
  ASSERT_TRUE(Told.waitFor(Kind::Attached, 2));
  session->close();
  // Taken off only after close(), so that the final "released" is still recorded.
  hid::removeDeviceEventListener(listener);
  std::lock_guard lock(mutex);
  // The unplug shows either as a failed read or in the listing after the backend's change note.
  std::erase(events, "read failed");
  // In order: the first open, the unplugging, the old panel given up, the replugged one taken, and
  // the close.
  EXPECT_EQ(events, (std::vector<std::string>{"checked out", "unplugged", "released", "checked out",
                                              "released"}));
}

}  // namespace

// The service's settings file and its LED rules, on a fake /proc and /sys tree that the test
// writes and a clock that it drives: what each source lights and when, how often it is read, and
// the settings refused at start with the line and the reason.

#include "service/leds/LedKeeper.h"
#include "service/leds/ServiceSettings.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace std::chrono_literals;
using service::LedKeeper;
using service::LedRule;
using service::parseServiceSettings;
using service::SettingsError;
using Time = LedKeeper::Clock::time_point;

TEST(ServiceSettingsTest, ReadsTheLircSocketAndARuleOfEachSource) {
  const service::ServiceSettings settings = parseServiceSettings(R"(
lirc-socket = "/run/velquon-share/lircd"
[[led]]
led = 1
source = "disk"
disks = ["sda", "nvme0n1"]
[[led]]
led = 2
source = "network"
interface = "eth0"
interval-ms = 50
[[led]]
led = 3
source = "cpu"
above = 80
[[led]]
led = 4
source = "unit"
unit = "ssh.service"
[[led]]
led = 5
source = "timer"
on-ms = 100
off-ms = 900
)",
                                                                 "share.toml");
  EXPECT_EQ(settings.lircSocket, "/run/velquon-share/lircd");
  ASSERT_EQ(settings.leds.size(), 5u);
  EXPECT_EQ(settings.leds[0].disks, (std::vector<std::string>{"sda", "nvme0n1"}));
  // The disk rule gives no interval-ms, so this is the default; the network rule below overrides
  // it with 50.
  EXPECT_EQ(settings.leds[0].interval, 100ms);
  EXPECT_EQ(settings.leds[1].interface, "eth0");
  EXPECT_EQ(settings.leds[1].interval, 50ms);
  EXPECT_EQ(settings.leds[2].above, 80);
  EXPECT_EQ(settings.leds[3].unit, "ssh.service");
  // The rule names no slice, so the default is checked here.
  EXPECT_EQ(settings.leds[3].slice, "system.slice");
  EXPECT_EQ(settings.leds[4].on, 100ms);
  EXPECT_EQ(settings.leds[4].off, 900ms);
  EXPECT_EQ(settings.leds[4].line, 20);
}

// The examples of the manual page and of the README's sections, as they are written.
std::vector<std::string> Examples() {
  // Two passes fill one list: first the text between .EX and .EE in the manual page, then the toml
  // fences of two README sections. A file that cannot be opened adds nothing, which the caller's
  // count check turns into a failure.
  std::vector<std::string> examples;
  std::ifstream man(MAN_PAGE);
  std::string line, block;
  bool in = false;
  while (std::getline(man, line)) {
    if (line == ".EX")
      in = true, block.clear();
    else if (line == ".EE")
      in = false, examples.push_back(block);
    else if (in)
      block += line + "\n";
  }
  std::ifstream readme(README);
  bool section = false;
  in = false;
  while (std::getline(readme, line)) {
    // A second or third level heading opens or closes the section, so toml blocks under other
    // headings are passed over. A deeper heading such as "#### " matches neither prefix and leaves
    // the section as it is.
    if (line.rfind("### ", 0) == 0 || line.rfind("## ", 0) == 0)
      section = line == "### Kodi and LIRC clients" || line == "### LEDs that follow the machine";
    else if (section && line == "```toml")
      in = true, block.clear();
    else if (in && line == "```")
      in = false, examples.push_back(block);
    else if (in)
      block += line + "\n";
  }
  return examples;
}

TEST(ServiceSettingsTest, TheDocumentedExamplesAreTaken) {
  const std::vector<std::string> examples = Examples();
  // Without this count the loop would pass on an empty list, for instance after a README heading
  // is renamed.
  ASSERT_EQ(examples.size(), 3u) << "the manual page's and the README's two";
  std::size_t rules = 0;
  for (const std::string& example : examples) {
    try {
      rules += parseServiceSettings(example, "example").leds.size();
    } catch (const SettingsError& error) {
      // A refused example is recorded and the loop goes on, so one run reports all of the bad
      // ones.
      ADD_FAILURE() << error.what() << "\n" << example;
    }
  }
  EXPECT_EQ(rules, 10u);
}

// One bad settings text with the complete message it must cause. The name becomes the suffix of
// the test's name, so it must be unique and alphanumeric.
struct Refused {
  const char* name;
  const char* text;
  const char* error;
};

class RefusedSettingsTest : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedSettingsTest, NamesTheLineAndTheReason) {
  try {
    parseServiceSettings(GetParam().text, "share.toml");
    FAIL() << "taken";
  } catch (const SettingsError& error) {
    // The whole message is compared, file name and line included, so rewording an error means
    // changing its case here. A bad value is reported at its own line, a missing key at its rule's
    // [[led]] line.
    EXPECT_EQ(std::string(error.what()), GetParam().error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, RefusedSettingsTest,
    ::testing::Values(
        Refused{"UnknownSource", "[[led]]\nled = 1\nsource = \"moon\"\n",
                "share.toml:3: unknown source \"moon\" (disk, network, cpu, unit, file, heartbeat "
                "or timer)"},
        Refused{"UnknownLed", "[[led]]\nled = 6\nsource = \"heartbeat\"\n",
                "share.toml:2: led must be the number of one of the panel's LEDs, 1 to 5"},
        Refused{"NoLed", "[[led]]\nsource = \"heartbeat\"\n",
                "share.toml:1: led must be the number of one of the panel's LEDs, 1 to 5"},
        Refused{"TwoRulesForOneLed",
                "[[led]]\nled = 2\nsource = \"heartbeat\"\n[[led]]\nled = 2\nsource = \"timer\"\n",
                "share.toml:4: LED 2 has a rule already (line 1)"},
        Refused{"KeyOfAnotherSource", "[[led]]\nled = 1\nsource = \"cpu\"\ninterface = \"eth0\"\n",
                "share.toml:4: a cpu rule has no key \"interface\""},
        Refused{"NoInterface", "[[led]]\nled = 1\nsource = \"network\"\n",
                "share.toml:1: interface must be given, as a string"},
        Refused{"NotAService", "[[led]]\nled = 1\nsource = \"unit\"\nunit = \"home.mount\"\n",
                "share.toml:4: unit must name a service (\"ssh.service\"): only a service has "
                "processes to show"},
        Refused{"ThresholdOutOfRange", "[[led]]\nled = 1\nsource = \"cpu\"\nabove = 100\n",
                "share.toml:4: above must be a whole number from 0 to 99"},
        Refused{"DiskWithPath", "[[led]]\nled = 1\nsource = \"disk\"\ndisks = [\"../sda\"]\n",
                "share.toml:4: disks must be a list of disks' names (\"sda\")"},
        Refused{"UnknownSetting", "lirc = \"/run/lircd\"\n",
                "share.toml:1: unknown setting \"lirc\""},
        Refused{"NotToml", "[led\n",
                "share.toml:1: not a valid TOML file: Error while parsing table header: expected "
                "']', saw '\\n'"}),
    [](const auto& info) { return info.param.name; });

// A fake root of /proc and /sys that the test writes.
class LedKeeperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vq-leds-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    FRoot = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(FRoot); }
  // The path is taken relative to the fake root; missing parent directories are made and old
  // content is replaced. The stream is a temporary, so the text is flushed and closed before the
  // keeper's next step.
  void Write(const std::string& path, const std::string& text) {
    const std::filesystem::path full = FRoot / std::filesystem::path(path);
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full) << text;
  }
  // Starting takes no step yet: the callback merely records what the keeper shows, and the first
  // look comes with the first RunUntil, at time zero.
  void Start(std::vector<LedRule> rules) {
    FKeeper =
        std::make_unique<LedKeeper>(std::move(rules), FRoot, [this](unsigned mask, unsigned leds) {
          FMask = mask;
          FLeds = leds;
          ++FShows;
        });
  }
  // Looks at every time the keeper asks for up to Until; returns the LEDs then.
  unsigned RunUntil(Time until) {
    while (FNext <= until) FNext = FKeeper->step(FNext);
    // FNext now lies past Until and is kept for the next call, so a test must move forward in
    // time. What it writes between two calls is noticed at the next look that falls due.
    return FLeds;
  }
  // Rules built here bypass the settings parser, so its defaults do not apply; a test sets the
  // other fields its source needs.
  static LedRule Rule(int led, LedRule::Source source) {
    LedRule rule;
    rule.led = led;
    rule.source = source;
    rule.interval = 100ms;
    return rule;
  }

  std::string FRoot;
  std::unique_ptr<LedKeeper> FKeeper;
  // LED n is bit n - 1 in both: LED 5 is 0b10000.
  unsigned FMask = 0, FLeds = 0;
  int FShows = 0;
  Time FNext{};
};

// After the disk's name the first number counts completed reads and the fifth completed writes.
// The reads of sdb stay at 7, so just the three arguments can signal activity.
std::string DiskStats(unsigned sdaReads, unsigned sdaWrites, unsigned sdbWrites) {
  return "   8       0 sda " + std::to_string(sdaReads) + " 0 0 0 " + std::to_string(sdaWrites) +
         " 0 0 0 0 0 0 0 0 0 0 0 0\n   8      16 sdb 7 0 0 0 " + std::to_string(sdbWrites) +
         " 0 0 0 0 0 0 0 0 0 0 0 0\n";
}

TEST_F(LedKeeperTest, DiskActivityFlashesTheLedOfTheDisksItNames) {
  LedRule all = Rule(1, LedRule::Source::Disk);
  LedRule sda = Rule(2, LedRule::Source::Disk);
  sda.disks = {"sda"};
  // Written before the start so that the first look has counts to compare with later; counts that
  // are not zero are no activity by themselves.
  Write("proc/diskstats", DiskStats(1, 1, 1));
  Start({all, sda});
  EXPECT_EQ(RunUntil(Time(1s)), 0u) << "idle: dark";
  // Both LEDs are in the mask though dark, since a rule governs each of them.
  EXPECT_EQ(FMask, 0b11u);
  Write("proc/diskstats", DiskStats(1, 1, 2));  // sdb writes
  // Within the next look's first half, the LED of all disks is lit; sda's stays dark.
  EXPECT_EQ(RunUntil(Time(1s + 120ms)), 0b01u);
  // The change was seen at the look at 1100 ms, so the 100 ms interval splits into lit until 1150
  // ms and dark after it.
  EXPECT_EQ(RunUntil(Time(1s + 180ms)), 0u) << "dark for the second half";
  Write("proc/diskstats", DiskStats(2, 1, 2));  // sda reads
  EXPECT_EQ(RunUntil(Time(1s + 220ms)), 0b11u);
  Write("proc/diskstats", DiskStats(2, 5, 2));  // sda goes on writing
  EXPECT_EQ(RunUntil(Time(1s + 320ms)), 0b11u) << "a blink per look while active";
  EXPECT_EQ(RunUntil(Time(2s)), 0u);
}

TEST_F(LedKeeperTest, NetworkTrafficFlashesAndAMissingInterfaceIsDark) {
  LedRule eth = Rule(3, LedRule::Source::Network);
  eth.interface = "eth0";
  LedRule gone = Rule(4, LedRule::Source::Network);
  gone.interface = "wlan9";
  Write("sys/class/net/eth0/statistics/rx_packets", "10\n");
  Write("sys/class/net/eth0/statistics/tx_packets", "20\n");
  Start({eth, gone});
  EXPECT_EQ(RunUntil(Time(500ms)), 0u);
  // One packet sent is enough: tx goes from 20 to 21 while rx stays at 10. The look at 600 ms sees
  // it and lights LED 3, bit 2.
  Write("sys/class/net/eth0/statistics/tx_packets", "21\n");
  EXPECT_EQ(RunUntil(Time(620ms)), 0b0100u);
  EXPECT_EQ(RunUntil(Time(1s)), 0u);
}

TEST_F(LedKeeperTest, LoadUnitAndFileLightWhileTheirConditionHolds) {
  LedRule cpu = Rule(1, LedRule::Source::Cpu);
  cpu.above = 50;
  cpu.interval = 1s;
  LedRule unit = Rule(2, LedRule::Source::Unit);
  unit.unit = "media.service";
  unit.interval = 1s;
  LedRule file = Rule(5, LedRule::Source::File);
  file.path = FRoot + "/flag";
  file.interval = 250ms;
  // user nice system idle iowait irq softirq steal
  Write("proc/stat", "cpu  100 0 0 900 0 0 0 0 0 0\ncpu0 100 0 0 900 0 0 0 0 0 0\n");
  Start({cpu, unit, file});
  // Load is the difference between two readings, so a single one gives none.
  EXPECT_EQ(RunUntil(Time(0s)), 0u) << "no load known yet, no unit, no file";
  Write("proc/stat", "cpu  160 0 20 920 0 0 0 0 0 0\n");  // 80 of 100 busy
  Write("sys/fs/cgroup/system.slice/media.service/cgroup.events", "populated 1\nfrozen 0\n");
  Write("flag", "1\n");
  // LEDs 1, 2 and 5: a load of 80 is above 50, the unit is populated and the flag is 1.
  EXPECT_EQ(RunUntil(Time(1s)), 0b10011u);
  Write("proc/stat", "cpu  170 0 20 1010 0 0 0 0 0 0\n");  // 10 of 100 busy
  Write("sys/fs/cgroup/system.slice/media.service/cgroup.events", "populated 0\nfrozen 0\n");
  EXPECT_EQ(RunUntil(Time(2s)), 0b10000u);
  Write("flag", "0");
  // Just the file is due at 2250 ms; the other two rules look again at 3 s.
  EXPECT_EQ(RunUntil(Time(2s + 250ms)), 0u);
  std::filesystem::remove(FRoot + "/flag");
  Write("sys/fs/cgroup/system.slice/media.service/cgroup.events", "populated 1\n");
  // The load's LED stays dark as well: proc/stat has not changed since the look at 2 s, so there
  // is no busy time to count.
  EXPECT_EQ(RunUntil(Time(3s)), 0b00010u) << "a missing file is dark";
}

TEST_F(LedKeeperTest, SourcesAreReadNoMoreOftenThanTheirRulesNeed) {
  LedRule file = Rule(1, LedRule::Source::File);
  file.path = FRoot + "/flag";
  file.interval = 250ms;
  LedRule cpu = Rule(2, LedRule::Source::Cpu);
  cpu.interval = 1s;
  Write("proc/stat", "cpu  1 0 0 1 0 0 0 0\n");
  Start({file, cpu, Rule(3, LedRule::Source::Heartbeat)});
  // The end is included, hence one look more than the intervals: 60 s / 250 ms + 1 = 241 and 60 s
  // / 1 s + 1 = 61. The heartbeat adds none.
  RunUntil(Time(60s));
  // Once at the start and once each interval: 241 looks at the file, 61 at the load.
  EXPECT_EQ(FKeeper->reads(), 241u + 61u);
}

TEST_F(LedKeeperTest, HeartbeatAndTimerNeedNoSourceAndWakeAtTheirEdgesOnly) {
  // The period is 400 ms, lit for the first 100: on at 0, 400 and 1200 ms, dark at 120 and 260.
  LedRule timer = Rule(2, LedRule::Source::Timer);
  timer.on = 100ms;
  timer.off = 300ms;
  Start({Rule(1, LedRule::Source::Heartbeat), timer});
  EXPECT_EQ(RunUntil(Time(0ms)), 0b11u);
  EXPECT_EQ(RunUntil(Time(80ms)), 0b10u);
  EXPECT_EQ(RunUntil(Time(120ms)), 0b00u);
  EXPECT_EQ(RunUntil(Time(260ms)), 0b01u) << "the heartbeat's second flash";
  EXPECT_EQ(RunUntil(Time(400ms)), 0b10u);
  // Both start afresh here: the timer's fourth period and the heartbeat's second beat, which is
  // 1200 ms long.
  EXPECT_EQ(RunUntil(Time(1200ms)), 0b11u);
  // Counting starts after the edges at 1200 ms have been shown. The following 12 s hold 10 beats
  // and 30 timer periods, so at most 100 shows; edges that coincide share one, hence an upper
  // bound.
  const int shows = FShows;
  RunUntil(Time(1200ms + 12s));
  EXPECT_EQ(FKeeper->reads(), 0u);
  // Each beat's four edges and each period's two, some of them at once: nothing between.
  EXPECT_LE(FShows - shows, 10 * 4 + 30 * 2);
}

}  // namespace

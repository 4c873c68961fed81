// Reading the key map and the module's settings, and turning remote-control codes into LCDd key
// presses: a new press at once, a held key repeated after the delay at the interval.

#include "lcdd/LcdKeyNames.h"
#include "lcdd/Settings.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace {

using lcdd::KeyRepeater;
using lcdd::LcdKeyNames;
using lcdd::Settings;

// LCDd's keys from remote codes at AtMs (milliseconds): through the panel core's press tracker,
// then the repeater.
class Keys {
 public:
  // The delay runs from a new press to its first repeat, the interval between the repeats after
  // that, both in milliseconds.
  Keys(int delayMs, int intervalMs) : FRepeater(delayMs, intervalMs) {}
  // Feeds one received code, with address 0, through both stages and tells whether it counts as a
  // key press for LCDd. Both stages remember earlier codes, so calls must come in order of time.
  bool press(int command, bool toggle, long long atMs) {
    // The tracker takes a clock time and the repeater plain milliseconds. Both are made from the
    // same number, so the test needs no real waiting.
    const auto at = protocol::PressTracker::Clock::time_point(std::chrono::milliseconds(atMs));
    bool key = false;
    // One code may yield several events. The repeater is asked before the result so far is looked
    // at, because with the operands of || swapped it would miss the events after the first key.
    for (const protocol::PressEvent& event :
         FTracker.received({0, static_cast<std::uint8_t>(command), toggle}, at))
      key = FRepeater.isKey(event.kind, atMs) || key;
    return key;
  }

 private:
  protocol::PressTracker FTracker;
  KeyRepeater FRepeater;
};

// Turns the null pointer of an unmapped command into "-", because building a std::string from null
// is undefined.
std::string KeyOf(const LcdKeyNames& map, int command) {
  const char* key = map.keyFor(command);
  return key ? key : "-";
}

TEST(LcdKeyNamesTest, DefaultIsVelquonPanelsRemote) {
  std::string error;
  const std::optional<LcdKeyNames> map = LcdKeyNames::parse(LcdKeyNames::defaultText(), error);
  ASSERT_TRUE(map) << error;
  const std::map<int, std::string> expected = {{20, "Up"},    {21, "Down"},  {22, "Left"},
                                               {23, "Right"}, {87, "Enter"}, {12, "Escape"}};
  // The loop runs from -1 up to and including kCommands, so it also asks for numbers outside the
  // table, which must come back as unmapped. Checking each command also catches extra entries in
  // the default text, not just missing ones.
  for (int command = -1; command <= LcdKeyNames::kCommands; ++command) {
    const auto it = expected.find(command);
    EXPECT_EQ(KeyOf(*map, command), it == expected.end() ? "-" : it->second) << command;
  }
}

TEST(LcdKeyNamesTest, ReadsEntriesSeparatedBySpacesOrCommas) {
  std::string error;
  // Any run of spaces, tabs and commas is one separator: " ,, " creates no empty entry between 5
  // and 64. Commands 0 and 127 are the two ends of the range.
  const std::optional<LcdKeyNames> map =
      LcdKeyNames::parse("  0=Zero,127=Top\t5=F5 ,, 64=Menu_Key  ", error);
  ASSERT_TRUE(map) << error;
  EXPECT_EQ(KeyOf(*map, 0), "Zero");
  EXPECT_EQ(KeyOf(*map, 127), "Top");
  EXPECT_EQ(KeyOf(*map, 5), "F5");
  EXPECT_EQ(KeyOf(*map, 64), "Menu_Key");
  EXPECT_EQ(KeyOf(*map, 1), "-");
  // An empty text gives a map without keys, which is different from the empty optional that
  // reports an error.
  ASSERT_TRUE(LcdKeyNames::parse("", error)) << "an empty map takes no keys";
}

// The other key map test has a struct of the same name with different members. Both sit in unnamed
// namespaces, which keeps them separate types if the tests are linked together.
struct BadMap {
  const char* name;
  const char* text;
  const char* told;  // what the error names
};

class BadLcdKeyNamesTest : public ::testing::TestWithParam<BadMap> {};

TEST_P(BadLcdKeyNamesTest, IsRefusedWithTheEntryNamed) {
  std::string error;
  EXPECT_FALSE(LcdKeyNames::parse(GetParam().text, error));
  // Looks for a fragment anywhere in the message, so the wording around it can change without
  // breaking the test.
  EXPECT_NE(error.find(GetParam().told), std::string::npos) << error;
}

// The long name has 33 characters, one more than allowed. "20=Up=Down" is split at its first
// equals sign, and the second one is then refused as part of the name. The repeated command 20 is
// found although another entry stands in between, and the last number does not fit a 32-bit int,
// so it must be refused rather than wrapped into the range.
INSTANTIATE_TEST_SUITE_P(
    Entries, BadLcdKeyNamesTest,
    ::testing::Values(BadMap{"NoEquals", "20=Up 21", "\"21\""},
                      BadMap{"CommandTooHigh", "128=Up", "0 to 127"},
                      BadMap{"CommandNegative", "-1=Up", "0 to 127"},
                      BadMap{"CommandNotANumber", "x=Up", "0 to 127"},
                      BadMap{"CommandWithLetters", "20x=Up", "0 to 127"},
                      BadMap{"CommandMissing", "=Up", "0 to 127"},
                      BadMap{"NameEmpty", "20=", "1 to 32"},
                      BadMap{"NameTooLong", "20=ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456", "1 to 32"},
                      BadMap{"NameWithEquals", "20=Up=Down", "printable"},
                      BadMap{"NameNotAscii", "20=\xC3\xA9", "printable"},
                      BadMap{"CommandTwice", "20=Up 21=Down 20=Left", "command 20 is given twice"},
                      BadMap{"CommandOverflows", "99999999999999=Up", "0 to 127"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyRepeaterTest, NewPressAtOnceHeldKeyAfterTheDelayAtTheInterval) {
  Keys repeater(500, 200);
  // A held key: the remote sends its code every 114 ms with the same toggle bit.
  std::string pressed;
  // Codes arrive at 1000, 1114, 1228 and so on. The one at 1456 is only 456 ms into the press;
  // 1570 is the first past the 500 ms delay. From there each wait is measured from the last key
  // reported: 1684 is 114 ms later and too early, 1798 is 228 ms later and counts, and so does
  // 2026. A fixed schedule from 1500 would have let 1912 through.
  for (long long at = 1000; at <= 2100; at += 114)
    if (repeater.press(20, true, at)) pressed += std::to_string(at) + " ";
  EXPECT_EQ(pressed, "1000 1570 1798 2026 ");
}

struct PressCase {
  const char* name;
  int command;
  bool toggle;
  long long at;
  bool key;
};

TEST(KeyRepeaterTest, AnotherKeyOrAFreshPressIsAKeyAtOnce) {
  Keys repeater(500, 200);
  // The steps share one repeater, so their order matters. At 228 only the toggle bit changes, and
  // at 342 only the command; either is enough for a new press. Going back to command 20 at 456
  // starts the delay afresh: 570 is 114 ms into that press, and 1000 is 544 ms into it, past the
  // 500 ms.
  const PressCase sequence[] = {
      {"first press", 20, false, 0, true},
      {"its repeat", 20, false, 114, false},
      {"same key pressed again", 20, true, 228, true},
      {"another key, same toggle", 21, true, 342, true},
      {"back to the first", 20, true, 456, true},
      {"its repeat", 20, true, 570, false},
      {"held past the delay", 20, true, 1000, true},
  };
  for (const PressCase& step : sequence)
    EXPECT_EQ(repeater.press(step.command, step.toggle, step.at), step.key) << step.name;
}

// Stands in for LCDd's configuration with a plain map. When reading fails the caller gets default
// settings, so a test that must tell failure from defaults has to pass ok or look at the error.
Settings Read(const std::map<std::string, std::string>& values, std::string& error,
              bool* ok = nullptr) {
  const std::optional<Settings> settings = Settings::read(
      [&](const char* key) -> std::optional<std::string> {
        // A key that is not in the map is reported as absent, not as an empty value, so the reader
        // can apply its default.
        const auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
      },
      error);
  if (ok) *ok = settings.has_value();
  return settings.value_or(Settings{});
}

TEST(SettingsTest, DefaultsWithoutASection) {
  std::string error;
  bool ok = false;
  const Settings settings = Read({}, error, &ok);
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(settings.device, "");
  EXPECT_FALSE(settings.rotate180);
  EXPECT_EQ(settings.cell.width, 6);
  EXPECT_EQ(settings.cell.height, 8);
  // -1 stands for any address; the word "Any" gives the same value in the next test.
  EXPECT_EQ(settings.remoteAddress, -1);
  EXPECT_EQ(KeyOf(settings.keys, 87), "Enter");
  EXPECT_FALSE(settings.screen) << "no screen told: the service's info screen";
}

TEST(SettingsTest, ReadsEveryKey) {
  std::string error;
  bool ok = false;
  // Besides the values themselves this pins the tolerance of the reader: spaces around the device
  // path are dropped, "Yes" is accepted with a capital letter, and so is a capital X in the cell
  // size. A repeat delay of 0 is valid.
  const Settings settings = Read({{"Device", " /tmp/x/panel.sock "},
                                  {"Rotate180", "Yes"},
                                  {"CellSize", "8X10"},
                                  {"KeyMap", "1=A"},
                                  {"RemoteAddress", "5"},
                                  {"KeyRepeatDelay", "0"},
                                  {"KeyRepeatInterval", "300"}},
                                 error, &ok);
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(settings.device, "/tmp/x/panel.sock");
  EXPECT_TRUE(settings.rotate180);
  EXPECT_EQ(settings.cell.width, 8);
  EXPECT_EQ(settings.cell.height, 10);
  EXPECT_EQ(KeyOf(settings.keys, 1), "A");
  EXPECT_EQ(KeyOf(settings.keys, 87), "-") << "a key map replaces the default one";
  EXPECT_EQ(settings.remoteAddress, 5);
  EXPECT_EQ(settings.keyRepeatDelayMs, 0);
  EXPECT_EQ(settings.keyRepeatIntervalMs, 300);
  EXPECT_EQ(Read({{"RemoteAddress", "Any"}, {"Serial", "A1"}}, error).remoteAddress, -1);
  // Priority and name are trimmed as well, and the priority ignores case, while the name keeps its
  // capital letter and its non-ASCII character.
  const Settings screens = Read({{"Priority", " Foreground "}, {"Name", " Menü "}}, error, &ok);
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(screens.screen, (hid::ScreenSettings{hid::ScreenPriority::Foreground, 0, "Menü"}));
  // A name alone is enough to ask for a screen of its own, which then gets the info priority. With
  // neither key given, the screen setting stays empty, as the defaults test shows.
  EXPECT_EQ(Read({{"Name", "LCDd"}}, error).screen,
            (hid::ScreenSettings{hid::ScreenPriority::Info, 0, "LCDd"}));
}

struct BadSetting {
  const char* name;
  const char* key;
  const char* value;
  const char* told;
};

class BadSettingTest : public ::testing::TestWithParam<BadSetting> {};

TEST_P(BadSettingTest, FailsWithTheKeyNamed) {
  std::string error;
  // Starts as true so that the check below passes only if the read really reported a failure.
  bool ok = true;
  std::map<std::string, std::string> values = {{GetParam().key, GetParam().value}};
  // A device path alone is a valid setting, so that case becomes an error only once a serial
  // number is added.
  if (values.count("Device")) values["Serial"] = "S";  // the two exclude each other
  Read(values, error, &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(error.find(GetParam().told), std::string::npos) << error;
}

// Several values sit next to a limit: address 32 is one past the highest RC5 address, 31, and a
// cell height of 7 is one below the 8 that the defaults use. The key map case shows that an error
// inside the map text is reported under the setting's own name. The byte FC is "ü" in ISO-8859-1
// but can't occur in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Values, BadSettingTest,
    ::testing::Values(
        BadSetting{"RotateNeitherYesNorNo", "Rotate180", "maybe", "Rotate180=\"maybe\""},
        BadSetting{"CellWithoutHeight", "CellSize", "6", "CellSize=\"6\""},
        BadSetting{"CellTooNarrow", "CellSize", "4x8", "CellSize=\"4x8\""},
        BadSetting{"CellTooLow", "CellSize", "6x7", "CellSize"},
        BadSetting{"CellTooWide", "CellSize", "17x8", "CellSize"},
        BadSetting{"CellThreeNumbers", "CellSize", "6x8x2", "CellSize"},
        BadSetting{"KeyMapBad", "KeyMap", "20=Up 20=Down", "KeyMap"},
        BadSetting{"AddressTooHigh", "RemoteAddress", "32", "RemoteAddress=\"32\""},
        BadSetting{"AddressWord", "RemoteAddress", "none", "RemoteAddress"},
        BadSetting{"RepeatDelayNegative", "KeyRepeatDelay", "-1", "KeyRepeatDelay"},
        BadSetting{"RepeatIntervalTooShort", "KeyRepeatInterval", "10", "KeyRepeatInterval"},
        BadSetting{"DeviceAndSerial", "Device", "/dev/x", "either Device or Serial"},
        BadSetting{"PriorityUnknown", "Priority", "urgent",
                   "Priority=\"urgent\" is none of background, info, foreground or alert"},
        BadSetting{"NameNotUtf8", "Name", "Men\xFC", "Name=\"Men\xFC\": a screen's name is UTF-8"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

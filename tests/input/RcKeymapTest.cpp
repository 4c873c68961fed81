// Key maps in the kernel's rc_keymap format: what they map, how files combine, and the errors
// that name the file and the line.

#include "input/KeyNames.h"
#include "input/RcKeymap.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

namespace {

using remote::RcKeymap;

// These tests feed small TOML key maps as strings to the parser and compare the resulting
// code-to-key map, the notes and the error texts. The parser adds to the map it is given, so
// calling it again with the same map layers one file over another, and routes are collected beside
// the keys when a route map is passed. Problems that stop a file arrive as exceptions, while
// skipped protocols only leave a note. The helper here starts from an empty map and drops the
// notes unless the caller supplies a vector for them.
RcKeymap parse(const std::string& text, std::vector<std::string>* notes = nullptr) {
  RcKeymap map;
  std::vector<std::string> ignored;
  remote::parseRcKeymap(text, "keys.toml", map, notes ? *notes : ignored);
  return map;
}

// The lookup has to cope with the different ways the kernel header defines a code: a decimal
// number, a hex number, or another macro's name, as KEY_HANGUEL is defined through KEY_HANGEUL.
TEST(KeyNamesTest, ComeFromTheKernelHeaderInEachOfItsForms) {
  EXPECT_EQ(remote::keyCodeForName("KEY_VOLUMEUP"), KEY_VOLUMEUP);  // decimal
  EXPECT_EQ(remote::keyCodeForName("BTN_LEFT"), BTN_LEFT);          // hex
  EXPECT_EQ(remote::keyCodeForName("KEY_HANGUEL"), KEY_HANGEUL);    // another name
  EXPECT_EQ(remote::keyCodeForName("KEY_NUMERIC_0"), KEY_NUMERIC_0);
  // KEY_MAX and KEY_CNT are bounds and KEY_RESERVED is code 0, so a map must not be able to use
  // them. The last two show that case matters and that the prefix is required.
  for (const char* notAKey : {"KEY_MAX", "KEY_CNT", "KEY_RESERVED", "KEY_volumeup", "VOLUMEUP"})
    EXPECT_EQ(remote::keyCodeForName(notAKey), std::nullopt) << notAKey;
  // Two names share this code, so the reverse lookup has to settle on one of them: the name that
  // carries the number, not the alias.
  EXPECT_EQ(remote::keyNameForCode(KEY_HANGEUL), "KEY_HANGEUL");
}

TEST(RcKeymapTest, ReadsTheRc5CodesOfAKernelStyleMap) {
  std::vector<std::string> notes;
  const RcKeymap map = parse(R"(# a remote with two protocols
[[protocols]]
name = "other"
protocol = "nec"
[protocols.scancodes]
0x866b01 = "KEY_1"

[[protocols]]
name = "tv"
protocol = "rc-5"
variant = "rc-5"
[protocols.scancodes]
0x0510 = "KEY_VOLUMEUP"
1297 = "KEY_VOLUMEDOWN"
0x1f7f = "BTN_LEFT"
0X0000 = "KEY_0"
)",
                             &notes);
  // Decimal and hex keys land in the same number space: 1297 is 5 * 256 + 17, so 0x0511. The other
  // two are the ends of the range: 0x1F7F is address 31, command 127, and 0X0000 is address 0,
  // command 0 with a capital X.
  const RcKeymap expected = {
      {0x0510, KEY_VOLUMEUP}, {0x0511, KEY_VOLUMEDOWN}, {0x1F7F, BTN_LEFT}, {0x0000, KEY_0}};
  EXPECT_EQ(map, expected);
  // The assertion stops the test when there is no note, because indexing the empty vector below
  // would be undefined.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0],
            "keys.toml:2: protocol \"nec\" skipped: the panel receives plain RC5 (protocol "
            "\"rc-5\") only");
}

// Files combine code by code, not as wholes: 0x0010 survives from the first file, 0x0011 changes
// from volume down to play/pause, and 0x0012 is added. The order of the two calls decides who
// wins.
TEST(RcKeymapTest, ALaterFileOverridesTheCodesItMapsAgain) {
  RcKeymap map;
  std::vector<std::string> notes;
  remote::parseRcKeymap(
      "[[protocols]]\nprotocol = \"rc-5\"\n[protocols.scancodes]\n"
      "0x0010 = \"KEY_VOLUMEUP\"\n0x0011 = \"KEY_VOLUMEDOWN\"\n",
      "default.toml", map, notes);
  remote::parseRcKeymap(
      "[[protocols]]\nprotocol = \"rc-5\"\n[protocols.scancodes]\n"
      "0x0011 = \"KEY_PLAYPAUSE\"\n0x0012 = \"KEY_STOP\"\n",
      "mine.toml", map, notes);
  const RcKeymap expected = {{0x0010, KEY_VOLUMEUP}, {0x0011, KEY_PLAYPAUSE}, {0x0012, KEY_STOP}};
  EXPECT_EQ(map, expected);
}

TEST(RcKeymapTest, RoutesSendCodesToTheInputDeviceOrTheHolderAloneAndLaterFilesOverride) {
  RcKeymap map;
  remote::RouteMap routes;
  std::vector<std::string> notes;
  // Keys and routes are independent tables. 0x0557 (address 5, command 87), 0x000F and 0x0022 have
  // a route but no scancode entry, and must not appear in the key map checked further down.
  remote::parseRcKeymap(
      "[[protocols]]\nprotocol = \"rc-5\"\n[protocols.scancodes]\n"
      "0x0010 = \"KEY_VOLUMEUP\"\n0x000C = \"KEY_POWER2\"\n"
      "[protocols.routes]\n0x000C = \"holder\"\n0x0010 = \"device\"\n0x0557 = \"holder\"\n"
      "0x000F = \"next-screen\"\n0x0022 = \"previous-screen\"\n",
      "default.toml", map, notes, &routes);
  // This must be checked before the second file is read, since that file changes the route of
  // 0x0010.
  EXPECT_EQ(remote::routeOf(routes, 0x0010), remote::Route::InputDevice) << "\"device\" alone";
  EXPECT_EQ(remote::routeOf(routes, 0x000C), remote::Route::Holder) << "\"holder\" alone";
  // An rc-5 entry holding routes without any scancodes is accepted, so a file can redirect a code
  // and leave its key alone.
  remote::parseRcKeymap(
      "[[protocols]]\nprotocol = \"rc-5\"\n[protocols.routes]\n0x0010 = \"both\"\n", "mine.toml",
      map, notes, &routes);
  EXPECT_EQ(map, (RcKeymap{{0x0010, KEY_VOLUMEUP}, {0x000C, KEY_POWER2}}));
  EXPECT_EQ(remote::routeOf(routes, 0x000C), remote::Route::Holder);
  EXPECT_EQ(remote::routeOf(routes, 0x0557), remote::Route::Holder) << "a code without a key";
  EXPECT_EQ(remote::routeOf(routes, 0x0010), remote::Route::Both) << "overridden";
  // 0x0011 is in neither file, so this pins the fallback of the lookup: a code without a route
  // goes to both sides.
  EXPECT_EQ(remote::routeOf(routes, 0x0011), remote::Route::Both) << "every code not named";
  EXPECT_EQ(remote::routeOf(routes, 0x000F), remote::Route::NextScreen);
  EXPECT_EQ(remote::routeOf(routes, 0x0022), remote::Route::PreviousScreen);

  // velquon remote, which shares the panel with no one, reads the same file.
  RcKeymap plain;
  // Without the last argument there is nowhere to put the routes. The table must still be
  // accepted, and the key of 0x000C stays mapped even though its route says "holder".
  remote::parseRcKeymap(
      "[[protocols]]\nprotocol = \"rc-5\"\n[protocols.scancodes]\n0x000C = \"KEY_POWER2\"\n"
      "[protocols.routes]\n0x000C = \"holder\"\n",
      "default.toml", plain, notes);
  EXPECT_EQ(plain, (RcKeymap{{0x000C, KEY_POWER2}}));
}

struct BadMap {
  const char* name;
  const char* text;
  const char* error;  // the whole message, or how it begins where the TOML parser words it
  // Cases that leave this out are compared in full. Only those whose message ends in the TOML
  // parser's own words set it to false and are compared by their beginning.
  bool whole = true;
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it the
// struct would be shown as raw bytes, which are mostly pointer values.
void PrintTo(const BadMap& c, std::ostream* os) {
  *os << c.name;
}

class BadRcKeymapTest : public ::testing::TestWithParam<BadMap> {};

TEST_P(BadRcKeymapTest, IsAnErrorNamingFileAndLineAndChangesNothing) {
  // The map starts with one entry so that the check after the error can tell an untouched map from
  // one that was emptied.
  RcKeymap map = {{0x0010, KEY_VOLUMEUP}};
  std::vector<std::string> notes;
  try {
    remote::parseRcKeymap(GetParam().text, "keys.toml", map, notes);
    // FAIL() returns from the test body, so a map that parses without an error never reaches the
    // comparison at the end.
    FAIL() << "no error";
  } catch (const remote::RcKeymapError& error) {
    const std::string message = error.what();
    if (GetParam().whole)
      EXPECT_EQ(message, GetParam().error);
    else
      EXPECT_EQ(message.rfind(GetParam().error, 0), 0u) << message;
  }
  EXPECT_EQ(map, (RcKeymap{{0x0010, KEY_VOLUMEUP}})) << "a bad file leaves the map as it was";
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadRcKeymapTest,
    ::testing::Values(
        BadMap{"UnknownKeyName",
               "[[protocols]]\nprotocol = \"rc-5\"\n[protocols.scancodes]\n"
               "0x0010 = \"KEY_VOLUMEUP\"\n0x0011 = \"KEY_VOLUMDOWN\"\n",
               "keys.toml:5: unknown key name \"KEY_VOLUMDOWN\" (names as in "
               "linux/input-event-codes.h)"},
        BadMap{"KeyNotAString",
               "[[protocols]]\nprotocol = \"rc-5\"\n[protocols.scancodes]\n0x0010 = 115\n",
               "keys.toml:4: scancode 0x0010 must name a key, such as \"KEY_VOLUMEUP\""},
        BadMap{"ScancodeNotANumber",
               "[[protocols]]\nprotocol = \"rc-5\"\n[protocols.scancodes]\nvolume = \"KEY_1\"\n",
               "keys.toml:4: bad scancode \"volume\": expected a number such as 0x0510"},
        BadMap{"ScancodeWithGarbage",
               "[[protocols]]\nprotocol = \"rc-5\"\n[protocols.scancodes]\n\n0x10g = \"KEY_1\"\n",
               "keys.toml:5: bad scancode \"0x10g\": expected a number such as 0x0510"},
        BadMap{"CommandBeyond127",
               "[[protocols]]\nprotocol = \"rc-5\"\n[protocols.scancodes]\n0x0580 = \"KEY_1\"\n",
               "keys.toml:4: scancode 0x0580 is no RC5 code: address (0-31) * 256 + command "
               "(0-127), at most 0x1F7F"},
        BadMap{"AddressBeyond31",
               "[[protocols]]\nprotocol = \"rc-5\"\n[protocols.scancodes]\n0x2000 = \"KEY_1\"\n",
               "keys.toml:4: scancode 0x2000 is no RC5 code: address (0-31) * 256 + command "
               "(0-127), at most 0x1F7F"},
        BadMap{"BrokenToml",
               "[[protocols]]\nprotocol = \"rc-5\"\n[protocols.scancodes]\n0x0010 = KEY_1\n",
               "keys.toml:4: not a valid TOML file: ", false},
        BadMap{"DuplicateScancode",
               "[[protocols]]\nprotocol = \"rc-5\"\n[protocols.scancodes]\n"
               "0x0010 = \"KEY_1\"\n0x0010 = \"KEY_2\"\n",
               "keys.toml:5: not a valid TOML file: ", false},
        BadMap{"NoProtocols", "[protocols.scancodes]\n0x0010 = \"KEY_1\"\n",
               "keys.toml:1: protocols must be [[protocols]] tables"},
        BadMap{"UnknownRoute",
               "[[protocols]]\nprotocol = \"rc-5\"\n[protocols.routes]\n0x0010 = \"lcdd\"\n",
               "keys.toml:4: the route of scancode 0x0010 must be \"device\", \"holder\", "
               "\"both\", \"next-screen\" or \"previous-screen\""},
        BadMap{"RouteOfNoRc5Code",
               "[[protocols]]\nprotocol = \"rc-5\"\n[protocols.routes]\n0x0080 = \"holder\"\n",
               "keys.toml:4: scancode 0x0080 is no RC5 code: address (0-31) * 256 + command "
               "(0-127), at most 0x1F7F"},
        BadMap{"RoutesNotATable", "[[protocols]]\nprotocol = \"rc-5\"\nroutes = \"holder\"\n",
               "keys.toml:3: routes must be a [protocols.routes] table"},
        BadMap{"NotAKeymapAtAll", "title = \"a config file\"\n",
               "keys.toml: no [[protocols]] entry: not an rc_keymap file"},
        BadMap{"NoRc5Protocol",
               "[[protocols]]\nprotocol = \"rc-5\"\nvariant = \"rc-5x-20\"\n"
               "[protocols.scancodes]\n0x0010 = \"KEY_1\"\n",
               "keys.toml: no [[protocols]] entry with protocol = \"rc-5\": the panel receives "
               "plain RC5 only"},
        BadMap{"ProtocolMissing", "[[protocols]]\nname = \"tv\"\n",
               "keys.toml:1: [[protocols]] entry without protocol = \"...\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RcKeymapFileTest, AFileThatCannotBeReadIsNamed) {
  RcKeymap map;
  std::vector<std::string> notes;
  // The two names fail differently: the first does not exist, while "/" exists but is a directory,
  // so it has no bytes to read as a file.
  for (const std::string& name : {std::string("/nonexistent/keys.toml"), std::string("/")}) {
    try {
      remote::readRcKeymapFile(name, map, notes);
      FAIL() << "no error for " << name;
    } catch (const remote::RcKeymapError& error) {
      // Only the beginning is compared, with the file's name first; the reason that follows is
      // left open.
      EXPECT_EQ(std::string(error.what()).rfind(name + ": cannot be read: ", 0), 0u)
          << error.what();
    }
  }
}

}  // namespace

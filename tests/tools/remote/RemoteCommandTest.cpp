// velquon remote's key maps as the user meets them: a key map that cannot be used ends the
// command with status 2 and a message naming the file and line, before the input device or the
// panel is opened.

#include "tests/tools/ToolRunner.h"

using namespace tooltest;

namespace {

struct BadFiles {
  const char* name;
  QList<QPair<QString, QByteArray>> files;  // written to the scratch directory
  QStringList arguments;
  QString error;
};
void PrintTo(const BadFiles& c, std::ostream* os) {
  *os << c.name;
}

class RemoteKeyMapTest : public ToolTest, public ::testing::WithParamInterface<BadFiles> {};

TEST_P(RemoteKeyMapTest, BadKeyMapEndsWithItsFileAndLine) {
  for (const auto& [name, content] : GetParam().files) WriteFile(name, content);
  const ToolResult result = Run(QStringList{"remote"} + GetParam().arguments);
  EXPECT_EQ(result.ExitCode, 2);
  EXPECT_EQ(result.Err, "velquon: " + GetParam().error + "\n");
  EXPECT_EQ(result.Out, QStringList{});
}

const QByteArray kGood =
    "[[protocols]]\nprotocol = \"rc-5\"\n[protocols.scancodes]\n0x0010 = \"KEY_1\"\n";

INSTANTIATE_TEST_SUITE_P(
    Files, RemoteKeyMapTest,
    ::testing::Values(
        // The second file is the bad one: the message names it, not the first.
        BadFiles{"UnknownKeyInTheSecondFile",
                 {{"good.toml", kGood},
                  {"bad.toml",
                   "[[protocols]]\nprotocol = \"rc-5\"\n[protocols.scancodes]\n"
                   "0x0010 = \"KEY_1\"\n0x0011 = \"KEY_VOLUMUP\"\n"}},
                 {"--keymap", "good.toml", "--keymap=bad.toml"},
                 "key map bad.toml:5: unknown key name \"KEY_VOLUMUP\" (names as in "
                 "linux/input-event-codes.h)"},
        BadFiles{
            "ScancodeBeyondRc5",
            {{"keys.toml",
              "[[protocols]]\nprotocol = \"rc-5\"\n[protocols.scancodes]\n0x0080 = \"KEY_1\"\n"}},
            {"--keymap", "keys.toml"},
            "key map keys.toml:4: scancode 0x0080 is no RC5 code: address (0-31) * 256 + "
            "command (0-127), at most 0x1F7F"},
        BadFiles{"MissingFile",
                 {},
                 {"--keymap", "missing.toml"},
                 "key map missing.toml: cannot be read: No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

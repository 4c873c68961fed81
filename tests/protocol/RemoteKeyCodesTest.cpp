// The remote's keys: one table, and the desktop's default key map that ships beside it agrees.

#include "protocol/RemoteKeyCodes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace {

TEST(RemoteKeysTest, CommandsAreUniqueAndFound) {
  std::set<int> commands;
  for (const protocol::RemoteKey& key : protocol::kRemoteKeys) {
    EXPECT_TRUE(commands.insert(key.command).second) << "command " << int(key.command) << " twice";
    EXPECT_LT(key.command, 128);
    EXPECT_EQ(protocol::remoteKey(key.command), &key);
  }
  EXPECT_EQ(protocol::remoteKey(11), nullptr);
  EXPECT_EQ(protocol::remoteKey(-1), nullptr);
}

// The rc_keymap file that `velquon remote` reads by default maps exactly the remote's keys that
// have a desktop key, at the remote's address, to the keys of the table.
TEST(RemoteKeysTest, TheDesktopKeyMapMapsEveryKeyOfTheRemote) {
  std::ifstream file(VELQUON_DEFAULT_KEYMAP);
  ASSERT_TRUE(file) << VELQUON_DEFAULT_KEYMAP;
  const std::regex entry(R"re(^0x([0-9a-fA-F]{4}) = "([A-Z0-9_]+)")re");
  std::map<int, std::string> mapped;
  for (std::string line; std::getline(file, line);) {
    std::smatch match;
    if (std::regex_search(line, match, entry))
      mapped[std::stoi(match[1].str(), nullptr, 16)] = match[2].str();
  }
  std::map<int, std::string> expected;
  for (const protocol::RemoteKey& key : protocol::kRemoteKeys)
    if (!key.desktopKey.empty())
      expected[protocol::kRemoteAddress * 256 + key.command] = std::string(key.desktopKey);
  EXPECT_EQ(mapped, expected);
}

}  // namespace

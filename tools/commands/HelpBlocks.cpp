/*
 * Splits a help text at its newlines and tells from the start of each line how it is to be set, in
 * the terminal help and the manual page alike.
 */
#include "tools/commands/HelpBlocks.h"

namespace tool {

std::vector<HelpBlock> helpBlocks(std::string_view help) {
  // The blocks hold views into the text of help, which must outlive them.
  std::vector<HelpBlock> blocks;
  while (!help.empty()) {
    const std::size_t end = help.find('\n');
    const std::string_view line = help.substr(0, end);
    help = end == std::string_view::npos ? std::string_view() : help.substr(end + 1);
    if (line.starts_with("| ")) {
      blocks.push_back({HelpBlock::Kind::Verbatim, line.substr(2), {}});
    } else if (line.starts_with('\t') && line.find('\t', 1) != std::string_view::npos) {
      const std::size_t split = line.find('\t', 1);
      blocks.push_back({HelpBlock::Kind::Item, line.substr(split + 1), line.substr(1, split - 1)});
    } else if (!line.empty()) {
      blocks.push_back({HelpBlock::Kind::Paragraph, line, {}});
    }
  }
  return blocks;
}

}  // namespace tool

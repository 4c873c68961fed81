#pragma once

#include <string_view>
#include <vector>

// A help text of the command table (CommandEntry::help) in its parts.
namespace tool {

struct HelpBlock {
  enum class Kind {
    Paragraph,  // text to fill into lines
    Verbatim,   // a line to keep as it is
    Item,       // one of a list: its tag, told by its text
  };
  Kind kind;
  std::string_view text;
  std::string_view tag;  // of an Item
};

// One block a line: "| TEXT" a Verbatim one, "\tTAG\tTEXT" an Item, any other line a Paragraph.
std::vector<HelpBlock> helpBlocks(std::string_view help);

}  // namespace tool

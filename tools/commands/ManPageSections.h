#pragma once

#include <string>
#include <string_view>

// The parts of the manual page velquon(1) that the command table makes: its synopsis and its lists
// of commands, options and script commands, in roff with the man macros.
namespace tool {

// The page from its template, in which each line "@NAME@" stands for a part: SYNOPSIS, COMMANDS,
// OPTIONS, SCRIPT_COMMANDS, VIRTUAL_SCRIPT_COMMANDS. Throws std::runtime_error for a name it does
// not know or a part the template leaves out.
std::string fillManPageTemplate(std::string_view page);

}  // namespace tool

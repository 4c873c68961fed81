#pragma once

#include <string>

// velquon's help on standard output and its usage on standard error, with the commands and
// options of the command table.
namespace tool {

// The synopsis, for bad usage: "Usage: velquon list" and a line for each further command.
std::string shortUsage();
// The synopsis with every command and option, the script commands, the output and the exit
// statuses: velquon --help.
std::string fullHelp();

}  // namespace tool

#pragma once

#include <string_view>

namespace tool {

// Writes one line to standard output and flushes it at once, so that the tool's lines keep their
// order with the reports in pipes and files.
void printLine(std::string_view text);

// Writes "velquon: TEXT" to standard error.
void printError(std::string_view text);

}  // namespace tool

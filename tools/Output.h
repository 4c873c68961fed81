#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tool {

// Writes one line to standard output and flushes it at once, so that the tool's lines keep their
// order with the reports in pipes and files.
void printLine(std::string_view text);
// Writes text as it is to standard output and flushes it.
void printText(std::string_view text);

// Whether a write to standard output has failed (the descriptor closed, the disk full) and why.
// A pipe whose reader has gone is not counted here: SIGPIPE tells of it.
bool outputFailed();
std::string outputFailure();
// Called at the first failed write to standard output, so that a wait can end; empty for none.
void setOutputFailureHandler(std::function<void()> handler);

// Writes "velquon: TEXT" to standard error.
void printError(std::string_view text);

}  // namespace tool

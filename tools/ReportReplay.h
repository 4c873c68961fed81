#pragma once

#include <string>

namespace tool {

// Feeds a log of output reports to a fresh panel model and writes its glass as PBM to lcdFile.
//
// One report a line: 8 hex bytes separated by blanks, as the emulated USB panel logs them, or
// with a leading "> " as --trace prints them. Blank lines and lines starting with "#" are
// ignored, and so are the other lines of a trace: "< " (input reports, which go the other way)
// and ">! " (writes that failed, which never reached the panel).
//
// Returns 0, after printing the number of reports that the panel could not make sense of to
// standard error where there were any. Throws ToolError naming the line for a malformed line
// (exit status 2), and naming the file when the log cannot be read or the picture not written.
int replayReports(const std::string& logFile, const std::string& lcdFile);

}  // namespace tool

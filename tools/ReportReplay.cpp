#include "tools/ReportReplay.h"

#include "emulator/GlassImage.h"
#include "emulator/PanelModel.h"
#include "tools/FileName.h"
#include "tools/HexText.h"
#include "tools/Output.h"
#include "tools/PbmWriter.h"
#include "tools/PrintableText.h"
#include "tools/ToolError.h"

#include <QFile>

#include <array>
#include <cstdint>
#include <optional>

namespace tool {

namespace {

// A report line is 26 bytes; a longer line than this is no report log.
constexpr qint64 kMaxLineLength = 4096;

// The report on one log line; nullopt for a line that carries none. Throws ToolError with the
// reason for a malformed line.
std::optional<std::array<quint8, emulator::PanelModel::kReportLength>> reportOnLine(
    std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  const std::vector<std::string_view> words = splitWords(line);
  if (words.empty() || words.front().front() == '#') return std::nullopt;
  if (words.front() == "<" || words.front() == ">!") return std::nullopt;
  std::size_t first = 0;
  if (words.front() == ">") first = 1;
  std::array<quint8, emulator::PanelModel::kReportLength> report{};
  if (words.size() - first != report.size())
    throw ToolError("expected 8 hex bytes, found " + std::to_string(words.size() - first) +
                    " words");
  for (std::size_t i = 0; i < report.size(); ++i) {
    const std::optional<quint8> byte = parseHexByte(words[first + i]);
    if (!byte) throw ToolError(quotedText(words[first + i]) + " is not a hex byte");
    report[i] = *byte;
  }
  return report;
}

}  // namespace

int replayReports(const std::string& logFile, const std::string& lcdFile) {
  const std::string shownName = printableText(logFile);
  QFile log(fileName(logFile));
  if (!log.open(QIODevice::ReadOnly))
    throw ToolError("cannot read " + shownName + ": " + log.errorString().toStdString());

  emulator::PanelModel panel;
  int lineNumber = 0;
  // Read until the input ends, not until no more bytes are waiting: a pipe, a FIFO or a device
  // has none yet when the replay starts.
  for (;;) {
    QByteArray line = log.readLine(kMaxLineLength + 2);
    if (line.isEmpty()) break;
    ++lineNumber;
    if (line.endsWith('\n'))
      line.chop(1);
    else if (line.size() > kMaxLineLength)
      throw ToolError(shownName + ": line " + std::to_string(lineNumber) + ": longer than " +
                      std::to_string(kMaxLineLength) + " bytes");
    try {
      if (const auto report =
              reportOnLine({line.constData(), static_cast<std::size_t>(line.size())}))
        panel.feed(*report);
    } catch (const ToolError& error) {
      throw ToolError(shownName + ": line " + std::to_string(lineNumber) + ": " + error.what());
    }
  }
  if (log.error() != QFileDevice::NoError)
    throw ToolError("cannot read " + shownName + ": " + log.errorString().toStdString());

  writePbm(fileName(lcdFile), emulator::glassImage(panel.glass()));

  if (const std::uint64_t errors = panel.errorCount()) {
    printError(std::to_string(errors) + (errors == 1 ? " report" : " reports") +
               " the panel could not make sense of; the last ones:");
    for (const std::string& description : panel.lastErrors()) printError("  " + description);
  }
  return 0;
}

}  // namespace tool

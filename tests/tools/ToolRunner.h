#pragma once

// Test support: runs the built velquon binary in a scratch directory and collects what it
// printed.

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>

namespace tooltest {

// The name of a parameterised case whose parameter has a Name: the test's name suffix.
inline constexpr auto CaseName = [](const auto& info) { return std::string(info.param.Name); };

struct ToolResult {
  int ExitCode = -1;
  QStringList Out;  // standard output, line by line
  QString Err;      // standard error as it came
};

class ToolTest : public ::testing::Test {
 protected:
  // Runs velquon with the arguments, standard input given and closed.
  ToolResult Run(const QStringList& arguments, const QByteArray& input = {}) {
    return RunProgram(QStringLiteral(VELQUON_TOOL_PATH), arguments, input);
  }

  // The same for another program (setpriv, bash) in the scratch directory.
  ToolResult RunProgram(const QString& program, const QStringList& arguments,
                        const QByteArray& input = {}) {
    QProcess process;
    Start(process, arguments, program);
    process.write(input);
    process.closeWriteChannel();
    return Finish(process);
  }

  // Runs a bash command line in which velquon is $0.
  ToolResult RunShell(const QString& commandLine, const QByteArray& input = {}) {
    return RunProgram(QStringLiteral("bash"),
                      {QStringLiteral("-c"), commandLine, QStringLiteral(VELQUON_TOOL_PATH)},
                      input);
  }

  // Starts velquon (or Program) with the arguments and leaves standard input open.
  void Start(QProcess& process, const QStringList& arguments,
             const QString& program = QStringLiteral(VELQUON_TOOL_PATH)) {
    process.setWorkingDirectory(Dir.path());
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForStarted()) << process.errorString().toStdString();
  }

  ToolResult Finish(QProcess& process) {
    EXPECT_TRUE(process.waitForFinished(120000)) << "velquon did not end";
    ToolResult result;
    result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    QString out = QString::fromUtf8(process.readAllStandardOutput());
    if (out.endsWith('\n')) out.chop(1);
    result.Out = out.isEmpty() ? QStringList() : out.split('\n');
    result.Err = QString::fromUtf8(process.readAllStandardError());
    return result;
  }

  QString Path(const QString& name) const { return Dir.filePath(name); }

  void WriteFile(const QString& name, const QByteArray& content) {
    QFile file(Path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
  }

  QTemporaryDir Dir;
};

// The lines after the first line equal to `from` up to the next line equal to `to`.
inline QStringList Between(const QStringList& lines, const QString& from, const QString& to) {
  const qsizetype begin = lines.indexOf(from);
  if (begin < 0) return {"<no line " + from + ">"};
  const qsizetype end = lines.indexOf(to, begin + 1);
  if (end < 0) return {"<no line " + to + ">"};
  return lines.mid(begin + 1, end - begin - 1);
}

using Pixels = std::set<std::pair<int, int>>;

// The black pixels of a picture.
inline Pixels BlackPixels(const QImage& image) {
  Pixels black;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0x00FFFFFF) == 0) black.insert({x, y});
  return black;
}

// A white picture with the given pixels black.
inline QImage Picture(int width, int height, const Pixels& black) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  for (const auto& [x, y] : black) image.setPixel(x, y, 0xFF000000);
  return image;
}

}  // namespace tooltest

inline std::ostream& operator<<(std::ostream& os, const QString& text) {
  return os << text.toStdString();
}
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& lines, std::ostream* os) {
  *os << "\n";
  for (const QString& line : lines) *os << "  " << line.toStdString() << "\n";
}

#pragma once

#include <QByteArray>
#include <QString>

namespace tool {

// Writes data to the file. A regular file (or a new one) is replaced as a whole, so that a reader
// never sees half of it and a failed write leaves the old content; anything else (a FIFO, a
// terminal, a device, the tool's own standard output as /dev/stdout or /dev/fd/N) is written
// directly, as the shell's > would, and stays what it is. Throws ToolError, naming the file and
// the reason, when the data cannot be written.
void writeOutputFile(const QString& path, const QByteArray& data);

}  // namespace tool

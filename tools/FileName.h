#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <string>

namespace tool {

// A file name as given on the command line or in a script (bytes in the file system's encoding),
// as Qt's file classes take it.
inline QString fileName(const std::string& name) {
  return QFile::decodeName(QByteArray::fromStdString(name));
}

}  // namespace tool

#pragma once

// Test support: the shapes of report sequences in velquon's trace.

#include "tests/support/PanelReports.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>

namespace tooltest {

// An output report as the trace shows it.
inline QString Sent(const std::string& report) {
  return "> " + QString::fromStdString(report);
}

inline const QString kRc5On = Sent(testsupport::kRc5On);
inline const QString kLcdOn = Sent(testsupport::kLcdOn);
inline const QString kDisplayOn = Sent(testsupport::kDisplayOn);
inline const QString kIicOn = Sent(testsupport::kIicOn);
inline const QString kIicOff = Sent(testsupport::kIicOff);
inline const QString kLcdOff = Sent(testsupport::kLcdOff);
inline const QStringList kModeReports = {kLcdOn, kDisplayOn, kIicOn};

inline QString Expander(int value) {
  return QString("> 02 C2 70 %1 00 00 00 00").arg(value, 2, 16, QChar('0')).toUpper();
}

// Whether the lines from `begin` are the full refresh of a white frame: for each page 0..7, for
// the left half and then the right one, the expander write selecting that half (left out only for
// the left half of page 0 when it is already selected), the address command for column 0 of the
// page, ten data writes of six zero bytes and one of four. `length` gets the number of lines.
inline ::testing::AssertionResult IsWhiteRefresh(const QStringList& lines, int begin, int& length) {
  int at = begin;
  const auto next = [&]() -> QString { return at < lines.size() ? lines[at] : QString("<end>"); };
  for (int page = 0; page < 8; ++page) {
    for (int half = 0; half < 2; ++half) {
      const QString where =
          QString("page %1, %2 half: line %3 ").arg(page).arg(half ? "right" : "left");
      bool ok = false;
      const int expander = next().startsWith("> 02 C2 70 ") ? next().mid(11, 2).toInt(&ok, 16) : -1;
      if (ok) {
        if ((expander & 0x30) != (half ? 0x20 : 0x10))
          return ::testing::AssertionFailure()
                 << where.arg(at).toStdString()
                 << "selects the wrong half: " << next().toStdString();
        ++at;
      } else if (page != 0 || half != 0) {
        return ::testing::AssertionFailure()
               << where.arg(at).toStdString() << "expected an expander write, found "
               << next().toStdString();
      }
      const QString address =
          QString("> 05 03 C0 40 %1 00 00 00").arg(0xB8 + page, 2, 16).toUpper();
      if (next() != address)
        return ::testing::AssertionFailure()
               << where.arg(at).toStdString() << "expected " << address.toStdString() << ", found "
               << next().toStdString();
      ++at;
      for (int run = 0; run < 11; ++run, ++at) {
        const QString data = run < 10 ? "> 05 86 00 00 00 00 00 00" : "> 05 84 00 00 00 00 00 00";
        if (next() != data)
          return ::testing::AssertionFailure()
                 << where.arg(at).toStdString() << "expected " << data.toStdString() << ", found "
                 << next().toStdString();
      }
    }
  }
  length = at - begin;
  return ::testing::AssertionSuccess() << length << " reports";
}

}  // namespace tooltest

/*
 * Guards one PanelModel with a mutex so that a feeding thread and querying threads can share it.
 * Reports enter through feed, which updates the log and the model in one locked step and then
 * notifies; the queries lock the same mutex and return copies, so no reference to guarded state
 * gets out. Two separate queries may straddle a report, while model() gives one consistent state.
 */
#include "emulator/VirtualPanel.h"

#include "emulator/GlassImage.h"

#include <utility>

namespace emulator {

void VirtualPanel::feed(std::span<const quint8> report) {
  std::function<void()> listener;
  {
    std::lock_guard lock(FMutex);
    if (FKeepsReportLog) FReportLog.emplace_back(report.begin(), report.end());
    FModel.feed(report);
    // Copied under the lock but called after its release: FMutex is not recursive, so a listener
    // that queried the panel while it was held would deadlock.
    listener = FChangeListener;
  }
  if (listener) listener();
}

// An empty function turns notification off. A feed that has already copied the old listener may
// still call it after this returns.
void VirtualPanel::setChangeListener(std::function<void()> listener) {
  std::lock_guard lock(FMutex);
  FChangeListener = std::move(listener);
}

PanelModel VirtualPanel::model() const {
  std::lock_guard lock(FMutex);
  return FModel;
}

QImage VirtualPanel::glass() const {
  protocol::PageFrame frame;
  {
    std::lock_guard lock(FMutex);
    // Just the frame is copied under the lock; the picture is built from that copy, so drawing
    // does not hold up feed.
    frame = FModel.glass();
  }
  return glassImage(frame);
}

bool VirtualPanel::isLit(int x, int y) const {
  std::lock_guard lock(FMutex);
  return FModel.isLit(x, y);
}

bool VirtualPanel::isLedLit(int led) const {
  std::lock_guard lock(FMutex);
  return FModel.isLedLit(led);
}

quint8 VirtualPanel::expanderOutputs() const {
  std::lock_guard lock(FMutex);
  return FModel.expanderOutputs();
}

bool VirtualPanel::isIicModeOn() const {
  std::lock_guard lock(FMutex);
  return FModel.isIicModeOn();
}

bool VirtualPanel::isLcdModeOn() const {
  std::lock_guard lock(FMutex);
  return FModel.isLcdModeOn();
}

bool VirtualPanel::isRc5ModeOn() const {
  std::lock_guard lock(FMutex);
  return FModel.isRc5ModeOn();
}

Ks0108 VirtualPanel::controller(Half half) const {
  std::lock_guard lock(FMutex);
  return FModel.controller(half);
}

quint64 VirtualPanel::errorCount() const {
  std::lock_guard lock(FMutex);
  return FModel.errorCount();
}

std::vector<std::string> VirtualPanel::lastErrors() const {
  std::lock_guard lock(FMutex);
  return FModel.lastErrors();
}

std::vector<std::vector<quint8>> VirtualPanel::reportLog() const {
  std::lock_guard lock(FMutex);
  return FReportLog;
}

std::size_t VirtualPanel::reportLogSize() const {
  std::lock_guard lock(FMutex);
  return FReportLog.size();
}

// Empties the log alone; the model and its error count stay as they are.
void VirtualPanel::clearLog() {
  std::lock_guard lock(FMutex);
  FReportLog.clear();
}

std::optional<std::array<quint8, VirtualPanel::kReportLength>> receivedRc5Report(
    const VirtualPanel& panel, int address, int command, bool toggle) {
  const auto report = rc5InputReport(address, command, toggle);  // checks the arguments first
  if (!panel.isRc5ModeOn()) return std::nullopt;
  return report;
}

}  // namespace emulator

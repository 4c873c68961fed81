/*
 * Joins the panel model to the socket server. Output reports are fed to the model on the server's
 * thread, while model changes, connections and notices become signals through calls queued to this
 * object's thread. Remote codes go the other way, encoded against the model and sent as input
 * reports.
 */
#include "panel/VirtualPanelHost.h"

#include "socket/SocketDirectory.h"

#include <QMetaObject>

VirtualPanelHost::VirtualPanelHost(QObject* parent)
    : QObject(parent),
      FPanel(std::make_shared<emulator::VirtualPanel>()),
      FServer(
          emulator::VirtualPanel::kVendorId, emulator::VirtualPanel::kProductId,
          emulator::VirtualPanel::kReportLength,
          {
              // On the server's thread.
              [this](const quint8* report, std::size_t length) {
                ++FReportsReceived;
                FPanel->feed(report, length);
              },
              [this](bool connected) {
                QMetaObject::invokeMethod(
                    this, [this, connected] { emit connectionChanged(connected); },
                    Qt::QueuedConnection);
              },
              [this](const std::string& what) {
                QMetaObject::invokeMethod(
                    this, [this, text = QString::fromStdString(what)] { emit notice(text); },
                    Qt::QueuedConnection);
              },
          }) {
  FPanel->setChangeListener([this] {
    // Only the change that turns the flag from false to true queues a call, so a burst gives one
    // signal.
    if (FChangePending.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
          // Cleared before the signal, so that a change made while the slots run queues another
          // one.
          FChangePending = false;
          emit panelChanged();
        },
        Qt::QueuedConnection);
  });
}

VirtualPanelHost::~VirtualPanelHost() {
  FServer.stop();  // no handler runs after this
  // The listener captures this, and the shared model could outlive this object.
  FPanel->setChangeListener(nullptr);
}

bool VirtualPanelHost::start(std::string& error, bool another) {
  const hid::socketpanel::PanelDirectory directory = hid::socketpanel::panelDirectory();
  if (!directory.problem.empty()) {
    error = "the virtual panel cannot be offered: " + directory.problem;
    return false;
  }
  // The instance lock comes first: when it is refused, the server is not started.
  return FInstance.take(directory.path, another, error) && FServer.start(error, directory.path);
}

bool VirtualPanelHost::receiveRemoteCode(int address, int command, bool toggle) {
  const auto report = emulator::receivedRc5Report(*FPanel, address, command, toggle);
  if (!report) return false;
  return FServer.sendInput(report->data(), report->size());
}

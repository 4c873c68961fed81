#pragma once

#include "emulator/VirtualPanel.h"
#include "panel/InstanceLock.h"
#include "server/SocketPanelServer.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// The virtual panel offered to the programs of this user: the panel model, fed with the output
// reports of the program that holds the panel, and its RC5 receiver, which passes remote-control
// codes on as input reports. Behaves as the hardware does: reports reach a program only while one
// holds the panel, and the receiver passes codes on only while it is switched on.
class VirtualPanelHost : public QObject {
  Q_OBJECT

 public:
  explicit VirtualPanelHost(QObject* parent = nullptr);
  // Withdraws the panel: the program that holds it sees it unplugged, and the socket is removed.
  ~VirtualPanelHost() override;

  // Offers the panel in the user's panel directory; unless another is set, only while no other
  // velquon-panel of the user runs there. False, with a sentence in error, when it can't.
  bool start(std::string& error, bool another = false);

  const emulator::VirtualPanel& panel() const { return *FPanel; }
  bool isConnected() const { return FServer.isConnected(); }
  pid_t clientPid() const { return FServer.clientPid(); }
  // The output reports taken in since the start, from every program that held the panel.
  std::uint64_t reportsReceived() const { return FReportsReceived; }
  QString socketPath() const { return QString::fromStdString(FServer.socketPath()); }

  // Has the receiver take in one RC5 code. Returns whether it went to a program as an input report.
  bool receiveRemoteCode(int address, int command, bool toggle);

 signals:
  // The glass, the LEDs or the function switches may have changed. Several changes in a row come
  // as one signal.
  void panelChanged();
  void connectionChanged(bool connected);
  // Something the user may want to know: a program refused or cut off.
  void notice(const QString& text);

 private:
  std::shared_ptr<emulator::VirtualPanel> FPanel;
  std::atomic<bool> FChangePending{false};
  std::atomic<std::uint64_t> FReportsReceived{0};
  InstanceLock FInstance;
  hid::socketpanel::SocketPanelServer FServer;
};

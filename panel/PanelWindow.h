#pragma once

#include "Rc5Transmitter.h"

#include <QMainWindow>

class GlassView;
class LampRow;
class QLabel;
class RemoteControl;
class VirtualPanelHost;

// The window that is the panel: its LCD at four times its size, its five LEDs, and a remote control
// whose keys (also the keyboard's arrows, digits, Enter, +, -, Page Up/Down, M and P) send RC5
// codes to the panel's receiver. The status bar tells which program holds the panel and whether
// the receiver is on.
class PanelWindow : public QMainWindow {
  Q_OBJECT

 public:
  // The RC5 address (system) that the remote sends: 0, a TV set.
  static constexpr int kRc5Address = 0;

  explicit PanelWindow(VirtualPanelHost& host, QWidget* parent = nullptr);

  // A key of the remote goes down or up, as from its button or the keyboard.
  void pressKey(int command);
  void releaseKey(int command);

  Rc5Transmitter& transmitter() { return FTransmitter; }
  GlassView& glassView() { return *FGlass; }
  const LampRow& lamps() const { return *FLamps; }
  RemoteControl& remote() { return *FRemote; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void showPanel();
  void showConnection();

  VirtualPanelHost& FHost;
  Rc5Transmitter FTransmitter;
  GlassView* FGlass;
  LampRow* FLamps;
  RemoteControl* FRemote;
  QLabel* FConnection;
  QLabel* FReceiver;
};

#pragma once

#include <QTimer>
#include <QWidget>

#include <map>

class QAbstractButton;

// The on-screen remote control: digit keys, the arrow cross with OK, standby, mute, volume and
// channel keys, and the transmitter's lamp that lights while a code goes out. Pressing a key with
// the mouse holds it until the button is released. The keys never take the keyboard focus, so the
// window's arrow and digit keys work the remote too.
class RemoteControl : public QWidget {
  Q_OBJECT

 public:
  // The keys in one column, as on a remote in the hand (tall), or in two columns side by side:
  // the digits on the left, the arrows and the volume and channel keys on the right (low).
  enum class Shape { Tall, Low };

  explicit RemoteControl(Shape shape = Shape::Tall, QWidget* parent = nullptr);

  // Shows the key as held down or not (for the keyboard's presses).
  void showKeyDown(int command, bool down);
  // Lights the transmitter's lamp for a moment: a code went out.
  void flashTransmitter();

  // The button of the key (for tests and accessibility); null for none.
  QAbstractButton* button(int command) const;

 signals:
  void keyDown(int command);
  void keyUp(int command);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QAbstractButton* makeKey(int command, const QString& role);

  std::map<int, QAbstractButton*> FButtons;
  QTimer FFlash;
  bool FTransmitting = false;
};

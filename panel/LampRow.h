#pragma once

#include <QColor>
#include <QWidget>

#include <array>

// The panel's five LEDs in a row, each in its lamp colour (LEDs 1, 2 and 5 yellow, 3 green,
// 4 red), lit or dark.
class LampRow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kLamps = 5;

  explicit LampRow(QWidget* parent = nullptr);

  // LED 1..5.
  void setLit(int led, bool lit);
  bool isLit(int led) const { return FLit.at(static_cast<std::size_t>(led - 1)); }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::array<bool, kLamps> FLit{};
};

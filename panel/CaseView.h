#pragma once

#include <QWidget>

// The panel's board behind its glass and LEDs: dark anodised plastic with the maker's print.
class CaseView : public QWidget {
  Q_OBJECT

 public:
  explicit CaseView(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

#pragma once

#include "app/SurfaceCanvas.h"

#include <QWidget>

// The image control that holds the window's drawing surface and shows it at twice its size, each
// surface pixel as a sharp 2x2 block. Repaints itself whenever something is drawn on the surface,
// and reports mouse presses in its own coordinates.
class TSurfaceView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int Zoom = 2;

  explicit TSurfaceView(QWidget* Parent = nullptr);

  TSurfaceCanvas& Canvas() { return FCanvas; }
  // The surface itself.
  const QImage& Picture() const { return FCanvas.Image(); }

  QSize sizeHint() const override;

 signals:
  // A mouse button went down at (X, Y) of this control.
  void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;

 private:
  TSurfaceCanvas FCanvas;
};

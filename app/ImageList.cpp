/*
 * Keeps pictures of one fixed size as ARGB32 and hands the chosen one to the canvas, whose alpha
 * test does the masking.
 */
#include "app/ImageList.h"

#include "app/SurfaceCanvas.h"

bool TImageList::Add(const QString& FileName) {
  const QImage picture(FileName);
  if (picture.isNull() || picture.size() != QSize(FWidth, FHeight)) return false;
  FImages.push_back(picture.convertToFormat(QImage::Format_ARGB32));
  return true;
}

void TImageList::Draw(TSurfaceCanvas& Canvas, int X, int Y, int Index) const {
  if (Index < 0 || Index >= Count()) return;
  Canvas.DrawMasked(X, Y, FImages[static_cast<std::size_t>(Index)]);
}

#pragma once

#include <QImage>
#include <QString>

#include <vector>

class TSurfaceCanvas;

// A list of same-sized masked pictures (the menu icons), drawn onto a surface through their masks.
class TImageList {
 public:
  TImageList(int Width, int Height) : FWidth(Width), FHeight(Height) {}

  int Count() const { return static_cast<int>(FImages.size()); }

  // Appends the picture at FileName (a resource path such as ":/icons/menu00.xpm"); its
  // transparent pixels form the mask. False, and nothing appended, when it can't be read or
  // isn't Width x Height.
  bool Add(const QString& FileName);

  // Draws picture Index with its top-left corner at (X, Y); an index outside the list draws
  // nothing.
  void Draw(TSurfaceCanvas& Canvas, int X, int Y, int Index) const;

 private:
  int FWidth;
  int FHeight;
  std::vector<QImage> FImages;
};

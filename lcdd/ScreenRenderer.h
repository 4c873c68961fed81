#pragma once

#include "PixelFrame.h"

namespace lcdd {

// The size of one character cell in pixels. The glass holds as many whole cells as fit, the
// grid centred on it.
struct CellSize {
  int width = 6;
  int height = 8;

  static constexpr int kMinWidth = 5;  // the font's glyphs are 5x8
  static constexpr int kMaxWidth = 16;
  static constexpr int kMinHeight = 8;
  static constexpr int kMaxHeight = 16;
  bool valid() const {
    return width >= kMinWidth && width <= kMaxWidth && height >= kMinHeight && height <= kMaxHeight;
  }
};

// Draws what LCDd asks of a text display (characters, bars, big digits, icons, the heartbeat)
// into a 1-bit picture of the glass. Positions are LCDd's: cells counted from 1, x the column, y
// the row; anything outside the grid is clipped.
class ScreenRenderer {
 public:
  explicit ScreenRenderer(CellSize cell);

  int columns() const { return FColumns; }
  int rows() const { return FRows; }
  const CellSize& cell() const { return FCell; }
  // The top-left pixel of cell (x, y), x and y from 1.
  int cellLeft(int x) const { return FLeft + (x - 1) * FCell.width; }
  int cellTop(int y) const { return FTop + (y - 1) * FCell.height; }

  void clear() { FFrame.clear(); }
  // One ISO-8859-1 character; the cell is cleared first.
  void character(int x, int y, unsigned char code);
  void text(int x, int y, const char* text);
  // A bar Length cells long from cell (x, y) filled to Promille (0..1000) of its length:
  // horizontal bars grow to the right (to the left with the negative option), vertical bars
  // upwards from the bottom of cell (x, y).
  void horizontalBar(int x, int y, int length, int promille, int options);
  void verticalBar(int x, int y, int length, int promille, int options);
  // A big digit 0..9 three cells wide from column x, or a colon (10) one cell wide, over the
  // grid's full height.
  void bigNumber(int x, int digit);
  // One of LCDd's icons in cell (x, y); false for an icon that it has no picture for.
  bool icon(int x, int y, int code);
  // LCDd's heartbeat in the top-right cell: a heart that beats while State is on.
  void heartbeat(int state);

  const PixelFrame& frame() const { return FFrame; }

 private:
  void clearCell(int x, int y);
  void drawColumns(int x, int y, const unsigned char* columns, int count);

  CellSize FCell;
  int FColumns;
  int FRows;
  int FLeft;
  int FTop;
  int FHeartbeatTimer = 0;
  PixelFrame FFrame;
};

}  // namespace lcdd

#pragma once

#include "lcdd/PixelFrame.h"
#include "lcdd/font/FontGlyphs.h"

#include <array>
#include <cstdint>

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
// the row.
//
// LCDd passes a client's positions, lengths and codes on unchecked, so every call takes any int
// (INT_MIN and INT_MAX too): the pixel arithmetic runs in 64 bits and cannot overflow, and nothing
// is ever drawn outside the character grid (the glass's pixels around a grid that does not fill it
// stay dark). Each widget is drawn as it would be on a grid without edges, then clipped to the
// grid: a widget partly in the grid draws its part in the grid (clears included), one wholly
// outside it draws nothing and clears nothing. What counts as "in the grid" for each call is said
// at the call.
class ScreenRenderer {
 public:
  explicit ScreenRenderer(CellSize cell);

  int columns() const { return FColumns; }
  int rows() const { return FRows; }
  const CellSize& cell() const { return FCell; }
  // The top-left pixel of cell (x, y), x and y from 1, for a cell of the grid (x in 1..columns(),
  // y in 1..rows()): far outside it the pixel lies beyond the int range.
  int cellLeft(int x) const { return static_cast<int>(pixelLeft(x)); }
  int cellTop(int y) const { return static_cast<int>(pixelTop(y)); }

  void clear() { FFrame.clear(); }
  // One ISO-8859-1 character; the cell is cleared first. A cell outside the grid draws nothing.
  void character(int x, int y, unsigned char code);
  // Characters from cell (x, y) to the right, one a cell: those in the grid's columns are drawn,
  // those left or right of them are dropped (no wrap into the next row); a row outside the grid
  // draws nothing.
  void text(int x, int y, const char* text);
  // A bar Length cells long from cell (x, y) filled to Promille (0..1000, clamped) of its length,
  // to the nearest pixel: horizontal bars grow to the right (to the left with the negative
  // option), vertical bars upwards from the bottom of cell (x, y). The lit share is that of the
  // whole bar; of it, the pixels in the grid are drawn. So a horizontal bar in a row of the grid
  // may start left of the grid or run past its right edge, and a vertical bar in a column of the
  // grid may stand on a row below the grid or reach above it. A bar in a row (horizontal) or
  // column (vertical) outside the grid, or of a length of 0 or less, draws nothing.
  void horizontalBar(int x, int y, int length, int promille, int options);
  void verticalBar(int x, int y, int length, int promille, int options);
  // A big digit 0..9 three cells wide from column x, or a colon (10) one cell wide, over the
  // grid's full height; the cells beneath are cleared first. A digit cut by the grid's left or
  // right edge draws (and clears) its columns in the grid; one wholly outside it draws nothing,
  // and so does a Digit outside 0..10.
  void bigNumber(int x, int digit);
  // One of LCDd's icons in cell (x, y); false for an icon that it has no picture for. A known
  // icon in a cell outside the grid draws nothing (and is still true: LCDd must not draw it some
  // other way).
  bool icon(int x, int y, int code);
  // Whether icon() has a picture for Code (draws nothing).
  static bool hasIcon(int code);
  // LCDd's heartbeat in the top-right cell: a heart that beats while State is on.
  void heartbeat(int state);

  const PixelFrame& frame() const { return FFrame; }

 private:
  // A rectangle of pixels in 64 bits: where LCDd's positions put it, possibly far off the glass.
  struct PixelBox {
    long long left, top, width, height;
  };
  long long pixelLeft(long long x) const { return FLeft + (x - 1) * FCell.width; }
  long long pixelTop(long long y) const { return FTop + (y - 1) * FCell.height; }
  bool inGrid(int x, int y) const { return x >= 1 && x <= FColumns && y >= 1 && y <= FRows; }
  // Sets (On) or clears the pixels of Box that lie in the grid.
  void fillInGrid(const PixelBox& box, bool on);
  void clearCell(int x, int y);
  void drawColumns(int x, int y, const unsigned char* columns, int count);
  // Cell (x, y), in the grid, cleared and given the glyph's columns.
  void drawGlyph(int x, int y, const FontGlyph& glyph);

  CellSize FCell;
  int FColumns;
  int FRows;
  int FLeft;
  int FTop;
  int FHeartbeatTimer = 0;  // 0..7, the frames of one beat
  PixelFrame FFrame;
  // For cells eight rows high on the glass's pages (the common 6x8): every character's column
  // bytes across the cell, the glyph centred, made once; LCDd redraws every cell at each flush.
  bool FPagedCells = false;
  std::array<std::array<std::uint8_t, CellSize::kMaxWidth>, 256> FCellColumns{};
};

}  // namespace lcdd

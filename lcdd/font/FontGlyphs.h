#pragma once

#include <array>
#include <cstdint>

// The text font: the 5x8 "fixed" bitmap font of the X11 misc fonts (ISO-8859-1, public domain),
// converted by the build. A glyph is one byte a pixel column, left to right; bit r is pixel row r,
// row 0 the top of the glyph's 8 rows.
namespace lcdd {

inline constexpr int kFontWidth = 5;
inline constexpr int kFontHeight = 8;

using FontGlyph = std::array<std::uint8_t, kFontWidth>;

// Indexed by ISO-8859-1 code. Codes the font lacks (the control codes) show its default glyph.
extern const std::array<FontGlyph, 256> kFontGlyphs;
// Whether the font has a glyph of its own for the code.
extern const std::array<bool, 256> kFontHas;

}  // namespace lcdd

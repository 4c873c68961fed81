#include "picture/PictureFit.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace picture {

namespace {

// One source pixel's share in a fitted pixel along one axis.
struct Tap {
  int destination;
  int source;
  float weight;
};

// The taps of every fitted pixel along an axis of Source pixels scaled to Destination, ordered
// by source pixel. Enlarging, each fitted pixel repeats the source pixel under its centre.
// Reducing, source pixel i spans [i * Destination, (i + 1) * Destination) and fitted pixel d
// spans [d * Source, (d + 1) * Source) on a common integer scale; a source pixel's weight is
// the length they share over Source, so the weights of a fitted pixel add up to 1.
std::vector<Tap> axisTaps(int source, int destination, bool enlarging) {
  std::vector<Tap> taps;
  if (enlarging) {
    for (int d = 0; d < destination; ++d) {
      const auto centre = (2 * std::int64_t{d} + 1) * source / (2 * std::int64_t{destination});
      taps.push_back({d, static_cast<int>(std::min<std::int64_t>(centre, source - 1)), 1.0f});
    }
    std::stable_sort(taps.begin(), taps.end(),
                     [](const Tap& a, const Tap& b) { return a.source < b.source; });
    return taps;
  }
  const std::int64_t s = source, dn = destination;
  for (std::int64_t i = 0; i < s; ++i) {
    const std::int64_t begin = i * dn, end = (i + 1) * dn;
    for (std::int64_t d = begin / s; d < dn && d * s < end; ++d) {
      const std::int64_t shared = std::min(end, (d + 1) * s) - std::max(begin, d * s);
      if (shared > 0)
        taps.push_back({static_cast<int>(d), static_cast<int>(i),
                        static_cast<float>(static_cast<double>(shared) / static_cast<double>(s))});
    }
  }
  return taps;
}

// A pixel's brightness as shown: 0 black to 255 white, composed over the white ground, turned
// over (before the composition, so that the ground stays white) with Invert.
struct Brightness {
  PixelFormat format;
  bool invert;

  float operator()(const std::uint8_t* pixel) const {
    float value = 0;
    int alpha = 255;
    switch (format) {
      case PixelFormat::Grey:
        value = pixel[0];
        break;
      case PixelFormat::GreyAlpha:
        value = pixel[0];
        alpha = pixel[1];
        break;
      case PixelFormat::Rgb:
      case PixelFormat::Rgba:
        value = static_cast<float>(11 * pixel[0] + 16 * pixel[1] + 5 * pixel[2]) / 32.0f;
        if (format == PixelFormat::Rgba) alpha = pixel[3];
        break;
    }
    if (invert) value = 255.0f - value;
    if (alpha == 255) return value;
    return (value * static_cast<float>(alpha) + 255.0f * static_cast<float>(255 - alpha)) / 255.0f;
  }
};

void check(const PixelBuffer& picture) {
  if (picture.width < 0 || picture.height < 0)
    throw std::invalid_argument("a picture's width and height are not negative");
  if (picture.width == 0 || picture.height == 0) return;
  if (picture.pixels == nullptr) throw std::invalid_argument("the picture's pixels are null");
  const auto rowBytes = static_cast<std::size_t>(picture.width) *
                        static_cast<std::size_t>(bytesPerPixel(picture.format));
  if (picture.stride < rowBytes)
    throw std::invalid_argument("the picture's stride (" + std::to_string(picture.stride) +
                                " bytes) is shorter than a row of its pixels (" +
                                std::to_string(rowBytes) + " bytes)");
  if (picture.stride >
      std::numeric_limits<std::size_t>::max() / static_cast<std::size_t>(picture.height))
    throw std::invalid_argument("the picture's rows cannot be addressed: too many bytes");
}

}  // namespace

int bytesPerPixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::Grey:
      return 1;
    case PixelFormat::GreyAlpha:
      return 2;
    case PixelFormat::Rgb:
      return 3;
    case PixelFormat::Rgba:
      return 4;
  }
  throw std::invalid_argument("unknown pixel format");
}

FittedSize fittedSize(int width, int height) {
  // Qt's QSize::scaled(128, 64, Qt::KeepAspectRatio), as velquon show always fitted pictures.
  const std::int64_t byHeight = std::int64_t{kHeight} * width / height;
  if (byHeight <= kWidth) return {std::max<int>(1, static_cast<int>(byHeight)), kHeight};
  return {kWidth, std::max<int>(1, static_cast<int>(std::int64_t{kWidth} * height / width))};
}

GreyPicture fitToGlass(const PixelBuffer& picture, bool invert) {
  check(picture);
  GreyPicture fitted;
  if (picture.width == 0 || picture.height == 0) return fitted;
  const FittedSize size = fittedSize(picture.width, picture.height);
  fitted.width = size.width;
  fitted.height = size.height;
  fitted.left = (kWidth - size.width) / 2;
  fitted.top = (kHeight - size.height) / 2;
  fitted.grey.assign(static_cast<std::size_t>(size.width) * size.height, 0.0f);

  const bool enlarging = size.width >= picture.width && size.height >= picture.height;
  const std::vector<Tap> columns = axisTaps(picture.width, size.width, enlarging);
  const std::vector<Tap> rows = axisTaps(picture.height, size.height, enlarging);
  const Brightness brightness{picture.format, invert};
  const int pixelBytes = bytesPerPixel(picture.format);

  // Row by row of the source, each row that a fitted row takes from reduced across once and
  // added into the fitted rows it belongs to.
  std::vector<float> across(static_cast<std::size_t>(size.width));
  for (auto row = rows.begin(); row != rows.end();) {
    const int source = row->source;
    const std::uint8_t* line = picture.pixels + static_cast<std::size_t>(source) * picture.stride;
    std::fill(across.begin(), across.end(), 0.0f);
    for (const Tap& column : columns)
      across[static_cast<std::size_t>(column.destination)] +=
          column.weight * brightness(line + static_cast<std::size_t>(column.source) * pixelBytes);
    for (; row != rows.end() && row->source == source; ++row) {
      float* target = &fitted.grey[static_cast<std::size_t>(row->destination) * size.width];
      for (int x = 0; x < size.width; ++x) target[x] += row->weight * across[x];
    }
  }
  // Weights that add up to 1 in floating point may leave a white pixel a hair above 255.
  for (float& value : fitted.grey) value = std::clamp(value, 0.0f, 255.0f);
  return fitted;
}

}  // namespace picture

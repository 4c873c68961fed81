// The end-to-end property of the frame transfer: whatever frames are written and however often the
// rotation changes, the virtual panel's glass shows exactly the lit (black) pixels of the
// component's shadow.

#include "component/Velquon.h"
#include "emulator/VirtualPanel.h"
#include "emulator/VirtualPanelDevice.h"
#include "tests/support/VirtualHidFixture.h"

#include <QPainter>

#include <random>

namespace {

QString Mismatch(const QImage& shadow, const emulator::VirtualPanel& panel) {
  const QImage glass = panel.glass();
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) {
      const bool lit = (shadow.pixel(x, y) & 0xFFFFFF) == 0;
      if (lit != (glass.pixel(x, y) == 0xFF000000u))
        return QStringLiteral("pixel (%1, %2): shadow %3, glass %4")
            .arg(x)
            .arg(y)
            .arg(lit ? "lit" : "unlit")
            .arg(lit ? "unlit" : "lit");
    }
  return {};
}

class GlassPropertyTest : public testsupport::VirtualHidFixture,
                          public ::testing::WithParamInterface<unsigned> {};

// 128x64 frames made of random rectangles, lines, single pixels and grey, sometimes whole noise,
// and the shadow written back, with rotation switched on and off at random. (A frame of another
// size is sent as its top-left 128x64 pixels while the shadow takes it scaled; the transfer tests
// cover that.)
TEST_P(GlassPropertyTest, GlassShowsTheShadowsLitPixels) {
  std::mt19937 random(GetParam());
  auto device = Backend->plug(0x07C0, 0x1501, 8);
  auto panel = std::make_shared<emulator::VirtualPanel>();
  emulator::connectPanel(*device, panel);
  TVelquon component(nullptr);
  testsupport::RunPendingEvents();
  ASSERT_EQ(Mismatch(component.Bitmap(), *panel), QString());

  QImage frame(128, 64, QImage::Format_RGB32);
  frame.fill(Qt::white);
  const QRgb colours[] = {0xFF000000, 0xFFFFFFFF, 0xFF808080, 0xFF000001};
  for (int step = 0; step < 60; ++step) {
    const int action = std::uniform_int_distribution<int>(0, 9)(random);
    auto coordinate = [&](int bound) {
      return std::uniform_int_distribution<int>(0, bound - 1)(random);
    };
    if (action == 0) {
      component.SetRotate180(!component.Rotate180());
    } else if (action == 1) {
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x) frame.setPixel(x, y, colours[coordinate(2)]);
      component.SetBitmap(frame);
    } else if (action == 2) {
      component.SetBitmap(component.Bitmap());  // turns panel and shadow while rotation is on
    } else {
      QPainter painter(&frame);
      const int shapes = coordinate(4) + 1;
      for (int i = 0; i < shapes; ++i) {
        const QColor colour = QColor::fromRgb(colours[coordinate(4)]);
        switch (coordinate(3)) {
          case 0:
            painter.fillRect(coordinate(128), coordinate(64), coordinate(40) + 1,
                             coordinate(20) + 1, colour);
            break;
          case 1:
            painter.setPen(colour);
            painter.drawLine(coordinate(128), coordinate(64), coordinate(128), coordinate(64));
            break;
          default:
            frame.setPixel(coordinate(128), coordinate(64), colour.rgb());
        }
      }
      painter.end();
      component.SetBitmap(frame);
    }
    ASSERT_EQ(Mismatch(component.Bitmap(), *panel), QString())
        << "step " << step << " action " << action;
  }
  EXPECT_EQ(panel->errorCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, GlassPropertyTest, ::testing::Range(1u, 9u));

}  // namespace

// velquon play on the virtual panel: the frames of a GIF, an APNG, a WebP and of a PGM stream reach
// the glass in their order, each as the fitting makes it, and the closing note counts them. Checked
// on the panel model fed the traced reports one by one, so that no frame can pass unseen, whatever
// the machine's speed (a frame that a slow run drops is counted as dropped, and only those shown
// must appear).

#include "tests/tools/ToolRunner.h"

#include "emulator/PanelModel.h"

#include <QFile>
#include <QRegularExpression>

#include <vector>

using namespace tooltest;

namespace {

// The glass's pictures in the order they were complete on it: the panel model's glass after
// each output report of a trace, each distinct picture once when it first appears.
std::vector<protocol::PageFrame> glassPictures(const QStringList& trace) {
  emulator::PanelModel model;
  std::vector<protocol::PageFrame> pictures;
  for (const QString& line : trace) {
    if (!line.startsWith("> ")) continue;
    std::vector<std::uint8_t> report;
    for (const QString& hex : line.mid(2).split(' ', Qt::SkipEmptyParts))
      report.push_back(static_cast<std::uint8_t>(hex.toUInt(nullptr, 16)));
    model.feed(report);
    if (pictures.empty() || pictures.back() != model.glass()) pictures.push_back(model.glass());
  }
  return pictures;
}

// A picture in the glass's layout, lit where Lit says.
template <typename Lit>
protocol::PageFrame picture(Lit lit) {
  protocol::PageFrame frame{};
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x)
      if (lit(x, y)) frame[static_cast<std::size_t>((y / 8) * 128 + x)] |= 1 << (y % 8);
  return frame;
}

// The frames among the glass's pictures, in order; the index of each in Frames.
std::vector<int> framesSeen(const std::vector<protocol::PageFrame>& glass,
                            const std::vector<protocol::PageFrame>& frames) {
  std::vector<int> seen;
  for (const protocol::PageFrame& shown : glass)
    for (std::size_t i = 0; i < frames.size(); ++i)
      if (shown == frames[i]) seen.push_back(static_cast<int>(i));
  return seen;
}

struct Note {
  int shown = -1, dropped = -1;
};

Note closingNote(const QString& err) {
  const QRegularExpression pattern(
      "played .*: (\\d+) frames shown, (\\d+) dropped, \\d+ reports, \\d+ reports a second");
  const QRegularExpressionMatch match = pattern.match(err);
  if (!match.hasMatch()) return {};
  return {match.captured(1).toInt(), match.captured(2).toInt()};
}

void expectInOrder(const std::vector<int>& seen, const Note& note, int frames) {
  EXPECT_EQ(note.shown + note.dropped, frames);
  EXPECT_EQ(static_cast<int>(seen.size()), note.shown) << "every frame shown reached the glass";
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1], seen[i]) << "in order";
  EXPECT_GE(note.shown, 1);
}

class PlayFileTest : public ToolTest, public ::testing::WithParamInterface<const char*> {};

// bars.gif, bars.png (APNG) and bars.webp, made by fixtures/make-bars.py: four frames, a black
// bar at columns 0, 32, 64 and 96 in turn.
TEST_P(PlayFileTest, ShowsTheFramesInOrder) {
  const QString file = QString(VELQUON_PLAY_FIXTURES) + "/bars." + GetParam();
  const ToolResult result = Run({"play", "--virtual", "--trace", file});
  ASSERT_EQ(result.ExitCode, 0) << result.Err.toStdString();
  std::vector<protocol::PageFrame> bars;
  for (int step = 0; step < 4; ++step)
    bars.push_back(picture([&](int x, int) { return x / 32 == step; }));
  const Note note = closingNote(result.Err);
  ASSERT_GE(note.shown, 0) << result.Err.toStdString();
  expectInOrder(framesSeen(glassPictures(result.Out), bars), note, 4);
  EXPECT_TRUE(result.Err.contains("(ordered dithering)")) << "the default for motion";
}

INSTANTIATE_TEST_SUITE_P(Formats, PlayFileTest, ::testing::Values("gif", "png", "webp"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(ToolTest, PlayShowsAPgmStreamInOrder) {
  // Three 64x32 PGM pictures, each half grey 0 and half white in turn: enlarged twice, the
  // black half one of the glass's quarters-by-halves.
  QByteArray stream;
  std::vector<protocol::PageFrame> expected;
  for (int step = 0; step < 3; ++step) {
    stream += "P5\n# frame\n64 32\n255\n";
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x) stream += static_cast<char>(x / 16 == step ? 0 : 255);
    expected.push_back(picture([&](int x, int) { return x / 32 == step; }));
  }
  const ToolResult result = Run({"play", "--virtual", "--trace", "--fps", "10", "-"}, stream);
  ASSERT_EQ(result.ExitCode, 0) << result.Err.toStdString();
  const Note note = closingNote(result.Err);
  ASSERT_GE(note.shown, 0) << result.Err.toStdString();
  expectInOrder(framesSeen(glassPictures(result.Out), expected), note, 3);
}

TEST_F(ToolTest, PlayRefusesWhatIsNoPictureStream) {
  const struct {
    QStringList arguments;
    QByteArray input;
    const char* error;
  } cases[] = {
      {{"play", "--virtual", "-"}, "P2\n1 1\n255\n0\n", "does not start with P4, P5 or P6"},
      {{"play", "--virtual", "-"}, "P5\n4 4\n255\nab", "the stream ends within a picture"},
      {{"play", "--virtual", "-"}, "", "no pictures on standard input"},
      {{"play", "--virtual", "no-such.gif"}, "", "cannot read the animation"},
  };
  for (const auto& c : cases) {
    const ToolResult result = Run(c.arguments, c.input);
    EXPECT_NE(result.ExitCode, 0) << c.error;
    EXPECT_TRUE(result.Err.contains(c.error)) << result.Err.toStdString();
  }
}

}  // namespace

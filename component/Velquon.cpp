#include "component/Velquon.h"

#include "component/CheckoutPredicate.h"
#include "hid/JvHidDeviceController.h"
#include "protocol/ColorGrid.h"
#include "protocol/Expander.h"
#include "protocol/FrameTransfer.h"
#include "protocol/PanelIds.h"
#include "protocol/Rc5Decoder.h"
#include "protocol/RemoteKeyCodes.h"
#include "protocol/Reports.h"
#include "protocol/SessionSequences.h"

#include <type_traits>

#include <algorithm>

namespace {

// Read for a point outside a picture: not black, and equal to no colour the shadow can hold.
constexpr quint32 kInvalidColor = 0xFFFFFFFF;

constexpr int kWidth = protocol::kWidth;
constexpr int kHeight = protocol::kHeight;

// Fills Grid with the colour values of Image at columns 0..127 and rows 0..63: its RGB without
// alpha (0 black, 0xFFFFFF white), whatever its pixel format, and the invalid colour outside it.
void FillGrid(protocol::ColorGrid& grid, const QImage& image) {
  const int width = std::min(kWidth, image.width());
  const int height = std::min(kHeight, image.height());
  grid.fill(kInvalidColor);
  if (width <= 0 || height <= 0) return;
  const bool direct =
      image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32;
  const QImage converted =
      direct ? QImage() : image.copy(0, 0, width, height).convertToFormat(QImage::Format_ARGB32);
  const QImage& source = direct ? image : converted;
  for (int y = 0; y < height; ++y) {
    const auto* line = reinterpret_cast<const quint32*>(source.constScanLine(y));
    quint32* out = grid.row(y);
    for (int x = 0; x < width; ++x) out[x] = line[x] & 0x00FFFFFF;
  }
}

// The picture as the shadow keeps it: 128x64, RGB32, each pixel the source's colour value
// (unpremultiplied RGB, alpha dropped); scaled to 128x64, nearest pixel, when the size differs.
QImage ShadowPicture(const QImage& source) {
  const QImage sized =
      source.size() == QSize(kWidth, kHeight)
          ? source
          : source.scaled(kWidth, kHeight, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  if (sized.format() == QImage::Format_RGB32) return sized;
  QImage picture = sized.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < kHeight; ++y) {
    auto* line = reinterpret_cast<quint32*>(picture.scanLine(y));
    for (int x = 0; x < kWidth; ++x) line[x] |= 0xFF000000;
  }
  picture.reinterpretAsFormat(QImage::Format_RGB32);
  return picture;
}

}  // namespace

// The public header spells the report out, as it installs no protocol header.
static_assert(std::is_same_v<TVelquon::TReport, protocol::Report>);

// Writes the reports of the protocol's operations to the attached panel.
class TVelquon::TReportWriter final : public protocol::ReportSink {
 public:
  explicit TReportWriter(TVelquon& Owner) : FOwner(Owner) {}
  void send(const protocol::Report& Report) override { FOwner.SendReport(Report); }

 private:
  TVelquon& FOwner;
};

TVelquon::TVelquon(QObject* AOwner) : QObject(AOwner) {
  FAboutText = QStringLiteral(
      "TVelquon panel driver, part of the Velquon project. Questions and problem reports: "
      "the Velquon project's issue tracker.");
  FExpanderBits = protocol::kExpanderAtCreation;
  FRotated = false;
  FFrameGrid = std::make_unique<protocol::ColorGrid>();
  FShadowGrid = std::make_unique<protocol::ColorGrid>();
  FHidController = std::make_unique<TJvHidDeviceController>(nullptr);
  // The first scan runs here: a panel that is present is attached before the next steps.
  FHidController->SetOnDeviceChange(TNotifyEvent(this, &TVelquon::HandleDeviceChange));
  FHidController->SetOnDeviceData(TJvHidDataEvent(this, &TVelquon::HandleDeviceData));
  FShadow = std::make_unique<QImage>(kWidth, kHeight, QImage::Format_RGB32);
  FShadow->fill(Qt::white);
  TransferFrame(FShadow.get(), true);
}

TVelquon::~TVelquon() {
  if (FPanelDevice) {
    TReportWriter writer(*this);
    protocol::runSequence(protocol::kEndSequence, FExpanderBits, FFrameGrid.get(), writer);
    // Releasing waits for the reader, and a report it has read is still handled meanwhile; a
    // device change handled during that wait must not attach a panel to a component going away.
    FHidController->SetOnDeviceChange(TNotifyEvent());
    TJvHidDevice* device = FPanelDevice;
    FPanelDevice = nullptr;
    delete device;
  }
  FShadow.reset();
  FHidController.reset();
}

void TVelquon::SendReport(const TReport& Report) {
  FReportBuffer = Report;
  FPanelDevice->WriteFile(FReportBuffer.data(), FReportBuffer.size(), FBytesWritten);
}

void TVelquon::ChangeLedBits(quint8 Mask, bool SwitchOn) {
  if (!FPanelDevice) return;
  TReportWriter writer(*this);
  protocol::setExpander(protocol::withLedBits(FExpanderBits, Mask, SwitchOn), FExpanderBits,
                        writer);
}

void TVelquon::TransferFrame(const QImage* Source, bool FullRefresh) {
  if (!FPanelDevice || !Source || Source->isNull()) return;
  FillGrid(*FFrameGrid, *Source);
  TReportWriter writer(*this);
  if (FullRefresh) {
    protocol::transferAll(*FFrameGrid, FExpanderBits, writer);
  } else {
    FillGrid(*FShadowGrid, *FShadow);
    protocol::transferChanges(*FFrameGrid, *FShadowGrid, FExpanderBits, writer);
  }
}

void TVelquon::SetBitmap(const QImage& Frame) {
  if (Frame.isNull()) return;
  if (!FRotated) {
    TransferFrame(&Frame, false);
    *FShadow = ShadowPicture(Frame);
  } else {
    const QImage mirrored = MirrorBitmap(true, true, Frame);
    TransferFrame(&mirrored, false);
    *FShadow = ShadowPicture(mirrored);
  }
}

void TVelquon::SetRotate180(bool Value) {
  if (Value == FRotated) return;
  FRotated = Value;
  const QImage mirrored = MirrorBitmap(true, true, *FShadow);
  TransferFrame(&mirrored, false);
  *FShadow = mirrored;
}

void TVelquon::SetLed1(bool Value) {
  FLedValue1 = Value;
  ChangeLedBits(protocol::kLedBits[0], Value);
}
void TVelquon::SetLed2(bool Value) {
  FLedValue2 = Value;
  ChangeLedBits(protocol::kLedBits[1], Value);
}
void TVelquon::SetLed3(bool Value) {
  FLedValue3 = Value;
  ChangeLedBits(protocol::kLedBits[2], Value);
}
void TVelquon::SetLed4(bool Value) {
  FLedValue4 = Value;
  ChangeLedBits(protocol::kLedBits[3], Value);
}
void TVelquon::SetLed5(bool Value) {
  FLedValue5 = Value;
  ChangeLedBits(protocol::kLedBits[4], Value);
}

void TVelquon::HandleDeviceChange(QObject* Sender) {
  Q_UNUSED(Sender);
  if (FPanelDevice && !FPanelDevice->IsPluggedIn()) {
    TJvHidDevice* device = FPanelDevice;
    FPanelDevice = nullptr;
    delete device;
  }
  const bool attached =
      !FPanelDevice && FHidController->CheckOutByCallback(FPanelDevice, IsPanelInterface);
  if (!FPanelDevice) return;
  TReportWriter writer(*this);
  // A panel just taken gets its kind's attach sequence (the receiver on, then its modes); one
  // held already gets its modes again at every device change.
  if (const protocol::PanelKind* kind = protocol::panelKind(FPanelDevice->Attributes().ProductID))
    protocol::runSequence(attached ? kind->attach : kind->modes, FExpanderBits, FFrameGrid.get(),
                          writer);
  // A panel attached after the creation starts from its power-up state: give it the component's
  // expander byte, then the shadow. One attached within the constructor, before the shadow
  // exists, gets the constructor's full refresh.
  if (attached && FShadow) {
    FillGrid(*FFrameGrid, *FShadow);
    protocol::runSequence(protocol::kRestoreSequence, FExpanderBits, FFrameGrid.get(), writer);
  }
}

void TVelquon::HandleDeviceData(TJvHidDevice* HidDev, quint8 ReportID, const quint8* Data,
                                quint16 Size) {
  Q_UNUSED(HidDev);
  const std::optional<protocol::Rc5Code> code = protocol::decodeRc5Report(ReportID, Data, Size);
  if (!code) return;
  // The toggle LED is the component's Led4 property.
  static_assert(protocol::kToggleLed == 4);
  SetLed4(code->toggle);
  if (FIrCommandHandler) FIrCommandHandler(code->address, code->command, code->toggle);
}

bool IsPanelInterface(TJvHidDevice* HidDev) {
  const HIDD_ATTRIBUTES& attributes = HidDev->Attributes();
  return protocol::isPanelInterface(attributes.VendorID, attributes.ProductID,
                                    [HidDev] { return HidDev->Caps().InputReportByteLength; });
}

QImage MirrorBitmap(bool FlipVertical, bool FlipHorizontal, const QImage& Source) {
  if (Source.isNull()) return QImage();
  return Source.mirrored(FlipHorizontal, FlipVertical);
}

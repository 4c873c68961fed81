#include "Velquon.h"

#include "JvHidDeviceController.h"
#include "PanelInterface.h"

#include <algorithm>
#include <array>

namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 64;
constexpr int kPages = 8;
constexpr int kHalfWidth = 64;
constexpr int kMaxRun = 6;  // data bytes that one LCD write carries

// Read for a point outside a picture: not black, and equal to no colour the shadow can hold.
constexpr quint32 kInvalidColor = 0xFFFFFFFF;

// Report IDs and payloads of the special-mode interface.
constexpr quint8 kReportIicMode = 0x01;
constexpr quint8 kReportIicWrite = 0x02;
constexpr quint8 kReportLcdMode = 0x04;
constexpr quint8 kReportLcdWrite = 0x05;
constexpr quint8 kReportRc5 = 0x0C;
constexpr quint8 kIicStartStopTwoBytes = 0xC2;
constexpr quint8 kExpanderWriteAddress = 0x70;
constexpr quint8 kLcdDataFlag = 0x80;

// KS0108 instructions.
constexpr quint8 kDisplayOn = 0x3F;
constexpr quint8 kStartLine0 = 0xC0;
constexpr quint8 kSetYAddress = 0x40;
constexpr quint8 kSetPage = 0xB8;

// Expander bits.
constexpr quint8 kExpanderAtCreation = 0xCF;
constexpr quint8 kChipSelectLeft = 0x10;
constexpr quint8 kChipSelectRight = 0x20;
constexpr quint8 kAllLeds = 0x8F;

constexpr quint16 kPanelVendor = 0x07C0;
constexpr quint16 kPanelProduct = 0x1500;
constexpr quint16 kPanelProductAnyVendor = 0x1501;
constexpr quint16 kPanelInputReportLength = 8;

// The colour values of a picture at columns 0..127 and rows 0..63: its RGB without alpha
// (0 black, 0xFFFFFF white), whatever its pixel format, and the invalid colour outside it.
class ColorGrid {
 public:
  explicit ColorGrid(const QImage& image) {
    const int width = std::min(kWidth, image.width());
    const int height = std::min(kHeight, image.height());
    FValues.fill(kInvalidColor);
    if (width <= 0 || height <= 0) return;
    const bool direct =
        image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32;
    const QImage converted =
        direct ? QImage() : image.copy(0, 0, width, height).convertToFormat(QImage::Format_ARGB32);
    const QImage& source = direct ? image : converted;
    for (int y = 0; y < height; ++y) {
      const auto* line = reinterpret_cast<const quint32*>(source.constScanLine(y));
      quint32* out = &FValues[static_cast<std::size_t>(y * kWidth)];
      for (int x = 0; x < width; ++x) out[x] = line[x] & 0x00FFFFFF;
    }
  }

  quint32 At(int x, int y) const { return FValues[static_cast<std::size_t>(y * kWidth + x)]; }

 private:
  std::array<quint32, kWidth * kHeight> FValues;
};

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

TVelquon::TVelquon(QObject* AOwner) : QObject(AOwner) {
  FAboutText = QStringLiteral(
      "TVelquon panel driver, part of the Velquon project. Questions and problem reports: "
      "the Velquon project's issue tracker.");
  FExpanderBits = kExpanderAtCreation;
  FRotated = false;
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
    FShadow->fill(Qt::white);
    TransferFrame(FShadow.get(), true);
    ChangeLedBits(kAllLeds, false);
    SendReport({kReportIicMode, 0x00, 0, 0, 0, 0, 0, 0});
    SendReport({kReportLcdMode, 0x00, 0, 0, 0, 0, 0, 0});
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

void TVelquon::WriteExpander(quint8 Value) {
  SendReport({kReportIicWrite, kIicStartStopTwoBytes, kExpanderWriteAddress, Value, 0, 0, 0, 0});
}

void TVelquon::ChangeLedBits(quint8 Mask, bool SwitchOn) {
  if (!FPanelDevice) return;
  const quint8 value = SwitchOn ? static_cast<quint8>(FExpanderBits & ~Mask)
                                : static_cast<quint8>(FExpanderBits | Mask);
  if (value == FExpanderBits) return;
  FExpanderBits = value;
  WriteExpander(value);
}

void TVelquon::SelectHalf(int Half, quint8 Page) {
  const quint8 value = static_cast<quint8>((FExpanderBits & ~(kChipSelectLeft | kChipSelectRight)) |
                                           (Half == 0 ? kChipSelectLeft : kChipSelectRight));
  if (value != FExpanderBits) {
    FExpanderBits = value;
    WriteExpander(value);
  }
  if (Page < kPages)
    SendReport({kReportLcdWrite, 0x03, kStartLine0, kSetYAddress,
                static_cast<quint8>(kSetPage + Page), 0, 0, 0});
}

void TVelquon::TransferFrame(const QImage* Source, bool FullRefresh) {
  if (!FPanelDevice || !Source || Source->isNull()) return;
  const ColorGrid source(*Source);

  // One flag per column byte, column by column: column c, page p at c * 8 + p.
  std::array<bool, kWidth * kPages> dirty;
  dirty.fill(FullRefresh);
  if (!FullRefresh) {
    const ColorGrid shadow(*FShadow);
    for (int page = 0; page < kPages; ++page)
      for (int column = 0; column < kWidth; ++column)
        for (int r = 0; r < 8; ++r)
          if (source.At(column, 8 * page + r) != shadow.At(column, 8 * page + r)) {
            dirty[column * kPages + page] = true;
            break;
          }
  }

  int lastHalf = -1;  // none yet in this transfer
  for (int page = 0; page < kPages; ++page) {
    int resumeColumn = 0;
    for (int column = 0; column < kWidth; ++column) {
      if (column < resumeColumn || !dirty[column * kPages + page]) continue;
      const int half = column / kHalfWidth;
      TReport data = {kReportLcdWrite, 0, 0, 0, 0, 0, 0, 0};
      int n = 0;
      for (; n < kMaxRun; ++n) {
        const int b = column + n;
        if (b / kHalfWidth != half || !dirty[b * kPages + page]) break;
        quint8 byte = 0;
        for (int r = 0; r < 8; ++r)
          if (source.At(b, 8 * page + r) == 0) byte |= static_cast<quint8>(1 << r);
        data[2 + n] = byte;
      }
      resumeColumn = column + n;
      if (FullRefresh) {
        if (half != lastHalf) SelectHalf(half, static_cast<quint8>(page));
      } else {
        if (half != lastHalf) SelectHalf(half, 255);
        SendReport({kReportLcdWrite, 0x03, kStartLine0,
                    static_cast<quint8>(kSetYAddress + column - kHalfWidth * half),
                    static_cast<quint8>(kSetPage + page), 0, 0, 0});
      }
      data[1] = static_cast<quint8>(kLcdDataFlag + n);
      SendReport(data);
      lastHalf = half;
    }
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
  ChangeLedBits(0x01, Value);
}
void TVelquon::SetLed2(bool Value) {
  FLedValue2 = Value;
  ChangeLedBits(0x02, Value);
}
void TVelquon::SetLed3(bool Value) {
  FLedValue3 = Value;
  ChangeLedBits(0x04, Value);
}
void TVelquon::SetLed4(bool Value) {
  FLedValue4 = Value;
  ChangeLedBits(0x08, Value);
}
void TVelquon::SetLed5(bool Value) {
  FLedValue5 = Value;
  ChangeLedBits(0x80, Value);
}

void TVelquon::HandleDeviceChange(QObject* Sender) {
  Q_UNUSED(Sender);
  if (FPanelDevice && !FPanelDevice->IsPluggedIn()) {
    TJvHidDevice* device = FPanelDevice;
    FPanelDevice = nullptr;
    delete device;
  }
  if (!FPanelDevice && FHidController->CheckOutByCallback(FPanelDevice, IsPanelInterface)) {
    FReportBuffer.fill(0);
    FReportBuffer[0] = kReportRc5;
    FReportBuffer[1] = 0x01;
    FPanelDevice->WriteFile(FReportBuffer.data(), FReportBuffer.size(), FBytesWritten);
  }
  if (FPanelDevice && FPanelDevice->Attributes().ProductID == kPanelProductAnyVendor) {
    SendReport({kReportLcdMode, 0x01, 0, 0, 0, 0, 0, 0});
    SendReport({kReportLcdWrite, 0x01, kDisplayOn, 0, 0, 0, 0, 0});
    SendReport({kReportIicMode, 0x01, 0, 0, 0, 0, 0, 0});
  }
}

void TVelquon::HandleDeviceData(TJvHidDevice* HidDev, quint8 ReportID, const quint8* Data,
                                quint16 Size) {
  Q_UNUSED(HidDev);
  if (ReportID != kReportRc5) return;
  // The RC5 code word needs two data bytes; a shorter report cannot carry one.
  if (Size < 2) return;
  const quint8 lo = Data[0];
  const quint8 hi = Data[1];
  // Extended RC5 carries the seventh command bit inverted in the second start bit.
  const auto RemoteKey = static_cast<quint8>((lo & 0x3F) + ((hi & 0x40) ? 0 : 0x40));
  const auto RemoteType = static_cast<quint8>(hi & 0x1F);
  const bool Toggle = (hi & 0x20) != 0;
  SetLed4(Toggle);
  if (FIrCommandHandler) FIrCommandHandler(RemoteType, RemoteKey, Toggle);
}

bool IsPanelInterface(TJvHidDevice* HidDev) {
  const HIDD_ATTRIBUTES& attributes = HidDev->Attributes();
  const bool idsMatch =
      (attributes.VendorID == kPanelVendor && attributes.ProductID == kPanelProduct) ||
      attributes.ProductID == kPanelProductAnyVendor;
  // The capabilities may take device I/O: they are read only for an interface with the panel's IDs.
  return idsMatch && HidDev->Caps().InputReportByteLength == kPanelInputReportLength;
}

QImage MirrorBitmap(bool FlipVertical, bool FlipHorizontal, const QImage& Source) {
  if (Source.isNull()) return QImage();
  return Source.mirrored(FlipHorizontal, FlipVertical);
}

#pragma once

#include "BoundHandler.h"
#include "VelquonExport.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <array>
#include <memory>

class TJvHidDevice;
class TJvHidDeviceController;
namespace protocol {
class ColorGrid;
}

// The remote-control event: RC5 address (0..31), RC5 command (0..127) and toggle bit.
using TIREvent = TBoundHandler<quint8 /*RemoteType*/, quint8 /*RemoteKey*/, bool /*Toggle*/>;

// The driver of the USB graphic display panel: a 128x64 monochrome LCD on two KS0108-type
// column controllers, five LEDs on an I2C port expander and an RC5 infrared receiver, all behind
// the special-mode HID interface of the panel's USB controller (8-byte reports). The component
// finds the panel among the HID interfaces, follows it across plug and unplug, mirrors frames
// written to Bitmap onto the LCD by sending only the changed column bytes, switches the LEDs and
// turns remote-control reports into OnIrCommand. Used on one thread, which runs a Qt event loop.
class VELQUON_EXPORT TVelquon : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString About READ About)
  Q_PROPERTY(bool Rotate180 READ Rotate180 WRITE SetRotate180)
  Q_PROPERTY(bool Led1 READ Led1 WRITE SetLed1)
  Q_PROPERTY(bool Led2 READ Led2 WRITE SetLed2)
  Q_PROPERTY(bool Led3 READ Led3 WRITE SetLed3)
  Q_PROPERTY(bool Led4 READ Led4 WRITE SetLed4)
  Q_PROPERTY(bool Led5 READ Led5 WRITE SetLed5)

 public:
  // One output report of the special-mode interface (protocol::Report).
  using TReport = std::array<quint8, 8>;

  // Creates the HID device controller and attaches a panel that is present; a panel attached
  // here is initialised and cleared to white before the constructor returns. A panel attached
  // later (plugged in, or plugged in again) is initialised and then given the LEDs and the
  // shadow's picture.
  explicit TVelquon(QObject* AOwner);
  // With a panel attached: clears it to white, switches the LEDs off, switches the I2C and LCD
  // modes off and gives the device back.
  ~TVelquon() override;

  QString About() const { return FAboutText; }

  // The shadow of the panel's picture, in panel orientation: the component's own image, not a
  // copy. Drawing on it changes the shadow and sends nothing.
  QImage& Bitmap() { return *FShadow; }
  // Sends the column bytes in which Frame differs from the shadow, then takes Frame (turned by
  // 180 degrees while Rotate180 is on) as the new shadow. A pixel is lit when its colour is exactly
  // black. A frame of another size than 128x64 is compared and sent as its top-left 128x64 pixels
  // (points outside it count as changed and go out unlit), while the shadow takes the whole frame
  // scaled to 128x64: write 128x64 frames to keep the panel and the shadow alike. A null image
  // changes nothing and sends nothing.
  void SetBitmap(const QImage& Frame);

  bool Rotate180() const { return FRotated; }
  void SetRotate180(bool Value);

  bool Led1() const { return FLedValue1; }
  bool Led2() const { return FLedValue2; }
  bool Led3() const { return FLedValue3; }
  bool Led4() const { return FLedValue4; }
  bool Led5() const { return FLedValue5; }
  void SetLed1(bool Value);
  void SetLed2(bool Value);
  void SetLed3(bool Value);
  void SetLed4(bool Value);
  void SetLed5(bool Value);

  const TIREvent& OnIrCommand() const { return FIrCommandHandler; }
  void SetOnIrCommand(const TIREvent& Handler) { FIrCommandHandler = Handler; }

  // Lights (SwitchOn) or puts out the LEDs whose expander bits Mask names: 0x01, 0x02, 0x04, 0x08
  // and 0x80 are LEDs 1 to 5; other bits of Mask are ignored. Does nothing while no panel is
  // attached.
  void ChangeLedBits(quint8 Mask, bool SwitchOn);

 private:
  class TReportWriter;

  void SendReport(const TReport& Report);
  void TransferFrame(const QImage* Source, bool FullRefresh);
  void HandleDeviceChange(QObject* Sender);
  void HandleDeviceData(TJvHidDevice* HidDev, quint8 ReportID, const quint8* Data, quint16 Size);

  QString FAboutText;
  bool FLedValue1 = false;
  bool FLedValue2 = false;
  bool FLedValue3 = false;
  bool FLedValue4 = false;
  bool FLedValue5 = false;
  bool FRotated = false;
  std::unique_ptr<QImage> FShadow;
  // The frame and the shadow as the transfer reads them, kept for the component's life.
  std::unique_ptr<protocol::ColorGrid> FFrameGrid;
  std::unique_ptr<protocol::ColorGrid> FShadowGrid;
  quint8 FExpanderBits = 0;  // the constructor sets the expander's byte at creation
  std::unique_ptr<TJvHidDeviceController> FHidController;
  TJvHidDevice* FPanelDevice = nullptr;
  TReport FReportBuffer = {};
  quint32 FBytesWritten = 0;
  TIREvent FIrCommandHandler;
};

// A mirrored copy of Source, of its size and pixel format; with both flips the picture turned by
// 180 degrees. A null Source gives a null image.
VELQUON_EXPORT QImage MirrorBitmap(bool FlipVertical, bool FlipHorizontal, const QImage& Source);

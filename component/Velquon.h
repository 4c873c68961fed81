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

/// @file
/// The component TVelquon, the driver of the Velquon USB LCD panel.

/// The remote-control event: called with the RC5 address (`RemoteType`, 0..31), the RC5 command
/// (`RemoteKey`, 0..127) and the toggle bit (`Toggle`, which changes with every new press and
/// stays while a key is held). See TVelquon::SetOnIrCommand.
using TIREvent = TBoundHandler<quint8 /*RemoteType*/, quint8 /*RemoteKey*/, bool /*Toggle*/>;

/// The driver of the USB graphic display panel: a 128x64 monochrome LCD on two KS0108-type
/// column controllers, five LEDs on an I2C port expander and an RC5 infrared receiver, all behind
/// the special-mode HID interface of the panel's USB controller (8-byte reports).
///
/// The component finds the panel among the HID interfaces (USB, and the virtual panels
/// `velquon-panel` of the same user), follows it across plug and unplug, mirrors frames written
/// to Bitmap onto the LCD by sending only the changed column bytes, switches the LEDs and turns
/// remote-control reports into OnIrCommand.
///
/// **Threads.** Create, use and delete the component on one thread, which must run a Qt event
/// loop: device changes and remote-control reports arrive through it. No call is thread-safe.
///
/// **Blocking.** A call that sends reports returns when they have been written: each report is
/// one synchronous write (a USB control transfer, or a write to a virtual panel's socket that
/// gives up after a bounded time). Failed writes are not reported; the component's state (the
/// shadow, the LEDs) is updated all the same, and a panel that is plugged in again is brought
/// back to it. Without a panel attached nothing is sent and nothing blocks.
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
  /// One output report of the special-mode interface: 8 bytes, byte 0 the report ID.
  using TReport = std::array<quint8, 8>;

  /// Creates the HID device controller and attaches a panel that is present: the attach reports,
  /// then the panel cleared to white (a full refresh, about 200 reports), before it returns.
  /// Blocks for those writes. A panel attached later (plugged in, or plugged in again) is
  /// attached from the event loop: initialised, then given the LEDs and the shadow's picture.
  /// @param AOwner the Qt parent that deletes the component, or null.
  explicit TVelquon(QObject* AOwner);
  /// With a panel attached: clears it to white, switches the LEDs off, switches the I2C and LCD
  /// modes off and gives the device back, waiting for its reader thread to end. Blocks for those
  /// writes and that wait. Call it on the component's thread.
  ~TVelquon() override;

  /// A sentence about the component and where to report problems. Does not block.
  /// @return the sentence.
  QString About() const { return FAboutText; }

  /// The shadow of the panel's picture (128x64, in panel orientation): the component's own
  /// image, not a copy. Drawing on it changes the shadow and sends nothing. Does not block.
  /// @return the shadow, valid for the component's life.
  QImage& Bitmap() { return *FShadow; }
  /// Sends the column bytes in which Frame differs from the shadow, then takes Frame (turned by
  /// 180 degrees while Rotate180 is on) as the new shadow. A pixel is lit when its colour is
  /// exactly black. A frame of another size than 128x64 is compared and sent as its top-left
  /// 128x64 pixels (points outside it count as changed and go out unlit), while the shadow takes
  /// the whole frame scaled to 128x64: write 128x64 frames to keep the panel and the shadow
  /// alike. A null image changes nothing and sends nothing. Blocks while the changed bytes are
  /// written (none for an unchanged frame, at most about 370 reports).
  /// @param Frame the new picture; read during the call only
  void SetBitmap(const QImage& Frame);

  /// Whether the picture is shown turned by 180 degrees. Does not block.
  /// @return true while turned.
  bool Rotate180() const { return FRotated; }
  /// Turns the picture on the panel by 180 degrees (true) or back; the shadow turns with it and
  /// the changed bytes are sent. Blocks for those writes.
  /// @param Value true: turned; false: upright
  void SetRotate180(bool Value);

  /// Whether LED 1 is set to shine. Does not block (the stored value, not the panel's state).
  /// @return true when set to shine.
  bool Led1() const { return FLedValue1; }
  /// Whether LED 2 is set to shine. Does not block.
  /// @return as Led1().
  bool Led2() const { return FLedValue2; }
  /// Whether LED 3 is set to shine. Does not block.
  /// @return as Led1().
  bool Led3() const { return FLedValue3; }
  /// Whether LED 4 is set to shine; the component sets it to each received toggle bit. Does not
  /// block.
  /// @return as Led1().
  bool Led4() const { return FLedValue4; }
  /// Whether LED 5 is set to shine. Does not block.
  /// @return as Led1().
  bool Led5() const { return FLedValue5; }
  /// Switches LED 1 on or off: stores the value, then writes the expander when its byte changes
  /// (one report; blocks for it).
  /// @param Value true: on; false: off
  void SetLed1(bool Value);
  /// Switches LED 2 on or off, as SetLed1.
  /// @param Value true: on; false: off
  void SetLed2(bool Value);
  /// Switches LED 3 on or off, as SetLed1.
  /// @param Value true: on; false: off
  void SetLed3(bool Value);
  /// Switches LED 4 on or off, as SetLed1. The next remote-control report sets it again.
  /// @param Value true: on; false: off
  void SetLed4(bool Value);
  /// Switches LED 5 on or off, as SetLed1.
  /// @param Value true: on; false: off
  void SetLed5(bool Value);

  /// The handler of remote-control keys. Does not block.
  /// @return the handler, the component's own; empty when none is set.
  const TIREvent& OnIrCommand() const { return FIrCommandHandler; }
  /// Sets the handler called for every remote-control report the panel sends, with its address,
  /// command and toggle bit, after LED 4 has been set to the toggle bit. The handler runs on the
  /// component's thread, from its event loop; while it runs, the panel's next report waits. It
  /// may use the component (write Bitmap, switch LEDs). An empty handler stops the calls.
  /// @param Handler the handler, copied; its object must outlive every call
  void SetOnIrCommand(const TIREvent& Handler) { FIrCommandHandler = Handler; }

  /// Lights (SwitchOn) or puts out the LEDs whose expander bits Mask names: 0x01, 0x02, 0x04,
  /// 0x08 and 0x80 are LEDs 1 to 5; other bits are ignored. Writes the expander when its byte
  /// changes (one report; blocks for it). Does nothing while no panel is attached, and leaves the
  /// Led1..Led5 properties as they are.
  /// @param Mask the expander bits of the LEDs to change
  /// @param SwitchOn true: light them; false: put them out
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

/// A mirrored copy of Source, of its size and pixel format; with both flips the picture turned by
/// 180 degrees. A null Source gives a null image. Pure: does not block, callable from any thread.
/// @param FlipVertical true: the rows in reverse order
/// @param FlipHorizontal true: each row's pixels in reverse order
/// @param Source the picture; read during the call only
/// @return the mirrored copy, a new image of the caller's.
VELQUON_EXPORT QImage MirrorBitmap(bool FlipVertical, bool FlipHorizontal, const QImage& Source);

#pragma once

#include "panel/GlassView.h"
#include "panel/Rc5Transmitter.h"

#include <QDeadlineTimer>
#include <QMainWindow>

#include <memory>
#include <vector>

class LampRow;
class QLabel;
class RemoteControl;
class VirtualPanelHost;

// The window that is the panel: its LCD at four times its size, its five LEDs, and a remote control
// whose keys (also the keyboard's arrows, digits, Enter, +, -, Page Up/Down, M and P) send RC5
// codes to the panel's receiver. The status bar tells which program holds the panel and whether
// the receiver is on. "Save glass as..." (Ctrl+S, or the glass's context menu) writes what the
// glass shows to a picture file.
class PanelWindow : public QMainWindow {
  Q_OBJECT

 public:
  // The RC5 address (system) that the remote sends: 0, a TV set.
  static constexpr int kRc5Address = 0;

  // How the window is laid out: the glass's scale, and the remote beside the panel (tall) or
  // below it (low).
  struct Layout {
    int glassScale = GlassView::kScale;
    bool remoteBelow = false;
  };
  // From the largest to the smallest: the panel at full size with the remote beside it first,
  // then smaller ones for a screen with less room.
  static const std::vector<Layout>& layouts();

  // What a window manager adds around a window (borders, title bar), allowed for before the
  // window is shown and its frame known.
  static constexpr QSize kFrameAllowance{16, 48};

  // The window in the largest layout whose frame fits within the available area beside the other
  // window's frame, moved there (fits set); where none fits, the smallest one, not moved.
  static std::unique_ptr<PanelWindow> placedBeside(VirtualPanelHost& host, const QRect& available,
                                                   const QRect& other, bool& fits);

  // At full size: the first layout.
  explicit PanelWindow(VirtualPanelHost& host, QWidget* parent = nullptr);
  PanelWindow(VirtualPanelHost& host, Layout layout, QWidget* parent = nullptr);

  // For a panel started together with the program that will take it: when that program's window
  // comes up and takes the keyboard within a few seconds of taking the panel, this window takes it
  // back, once, so that the keyboard works the remote as the window's hint says.
  void keepKeyboardWhenTaken() { FKeepKeyboard = true; }

  // A key of the remote goes down or up, as from its button or the keyboard.
  void pressKey(int command);
  void releaseKey(int command);

  // Writes the glass, 128x64, to the file: PBM (lit pixels black, 1 bits) unless the name ends in
  // the suffix of another picture format Qt writes (.png, .bmp, ...). False, with the reason in
  // error, when the file cannot be written.
  bool saveGlass(const QString& path, QString& error) const;
  // Asks for a file name and saves the glass there; tells in the status bar or a message box.
  void saveGlassAs();

  Rc5Transmitter& transmitter() { return FTransmitter; }
  GlassView& glassView() { return *FGlass; }
  const LampRow& lamps() const { return *FLamps; }
  RemoteControl& remote() { return *FRemote; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void showPanel();
  void showConnection();

  VirtualPanelHost& FHost;
  Rc5Transmitter FTransmitter;
  GlassView* FGlass;
  LampRow* FLamps;
  RemoteControl* FRemote;
  QLabel* FConnection;
  QLabel* FReceiver;
  bool FKeepKeyboard = false;
  QString FSavedGlass;            // the file that saveGlassAs() wrote last
  QDeadlineTimer FTakenRecently;  // running from a program's taking the panel on
};

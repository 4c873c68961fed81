#pragma once

#include "app/ImageList.h"
#include "app/RandomGenerator.h"
#include "component/Velquon.h"
#include "ui_Unit1.h"

#include <QWidget>

class QCloseEvent;

// The demo's main window: a 128x64 drawing surface shown at twice its size and copied to the
// panel, the commands that draw on it, the LED buttons, the rotation switch and the icon menu
// that the remote control moves through.
class TForm1 : public QWidget, private Ui::TForm1 {
  Q_OBJECT

 public:
  // Loads the window description, then runs FormCreate: creates the panel component (LcdPanel)
  // and draws the menu.
  explicit TForm1(QWidget* Parent = nullptr);
  // Frees the panel component if FormClose hasn't, without calling back into this window.
  ~TForm1() override;

  void FormClose();
  void btnUpdateClick();
  void FormCreate();
  void sbLed4Click();
  void sbLed3Click();
  void sbLed1Click();
  void sbLed5Click();
  void sbLed2Click();
  void IRCommand(quint8 RemoteType, quint8 RemoteKey, bool Toggle);
  void cbRotateClick();
  void btnSreenEffectClick();
  void Image1MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
  void btnClearClick();
  void DrawMenu(int Index);

 protected:
  // Runs FormClose; while one of the handlers is still running (inside its processing of pending
  // events), the close waits until they have all returned.
  void closeEvent(QCloseEvent* Event) override;
  // Draws a sunken frame around the image, like the bezel of the panel's glass.
  void paintEvent(QPaintEvent* Event) override;

 private:
  class TBusyScope;
  enum class TPanelCopy { Always, IfLcdCopyChecked };
  // Lets pending events run, then copies the surface to the panel.
  void ShowSurfaceOnPanel(TPanelCopy When = TPanelCopy::Always);

  TImageList ImageList1;
  bool FLastToggle = false;
  int FFirstVisible = 0;
  int FSelected = 0;

  TRandomGenerator FRandom;
  int FRunningHandlers = 0;    // handlers under way that may process pending events
  bool FClosePending = false;  // a close came while handlers were running
  bool FClosing = false;       // FormClose is freeing the component
  bool FClosed = false;        // FormClose has run
};

// The main window; set by the program start.
extern TForm1* Form1;
// The panel component; created by FormCreate, freed by FormClose.
extern TVelquon* LcdPanel;

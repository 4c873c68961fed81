#include "app/Unit1.h"

#include "protocol/RemoteKeyCodes.h"

#include <qdrawutil.h>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QMetaObject>
#include <QPainter>
#include <QPixmap>

#include <cstdio>

TForm1* Form1 = nullptr;
TVelquon* LcdPanel = nullptr;

namespace {

const char* const MenuCaptions[16] = {
    "Winamp",          "Media Player Classic", "Media Player",  "Media Portal",
    "True Crypt",      "Date & Clock",         "Email",         "Explorer",
    "Folder",          "System Info",          "Sound Signals", "Config LCD",
    "Media Portal V2", "Windows MediaCenter",  "RSS-News",      "Calender & Alarm",
};
constexpr int kMenuEntries = 16;
constexpr int kCell = 25;  // a menu cell: the 24x24 icon and one white row and column
constexpr int kSeparatorRow = 50;
constexpr int kCaptionRow = 51;
constexpr int kDrawLinesCount = 51;

const QString kCaption = QStringLiteral("Velquon+IR Demo");

// The lamp of a glyph switched off: the lit picture's shape, highlight included, in the dim,
// greyed colour of the lens when no current flows.
QPixmap UnlitLamp(const QPixmap& Lit) {
  QImage lamp = Lit.toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < lamp.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(lamp.scanLine(y));
    for (int x = 0; x < lamp.width(); ++x) {
      if (qAlpha(line[x]) == 0) continue;
      const QColor lit = QColor::fromRgba(line[x]);
      const QColor dark = QColor::fromHsv(lit.hsvHue(), lit.hsvSaturation() * 3 / 5,
                                          40 + lit.value() / 4, lit.alpha());
      line[x] = dark.rgba();
    }
  }
  return QPixmap::fromImage(lamp);
}

// A lamp button's icon from a 32x16 glyph: the left half lit while the button is down (its LED
// on), the same lamp dark while it is up, and the right (grey) half while the button is disabled.
// The lamp tells the LED's state at a glance, which the button's sunken frame alone does not.
QIcon LampIcon(const QString& FileName) {
  const QPixmap glyph(FileName);
  const QPixmap lit = glyph.copy(0, 0, 16, 16);
  const QPixmap disabled = glyph.copy(16, 0, 16, 16);
  QIcon icon;
  icon.addPixmap(lit, QIcon::Normal, QIcon::On);
  icon.addPixmap(UnlitLamp(lit), QIcon::Normal, QIcon::Off);
  icon.addPixmap(disabled, QIcon::Disabled, QIcon::On);
  icon.addPixmap(disabled, QIcon::Disabled, QIcon::Off);
  return icon;
}

}  // namespace

// Counts a handler that may process pending events as running; when the last one returns and a
// close came meanwhile, the close is carried out from the event loop.
class TForm1::TBusyScope {
 public:
  explicit TBusyScope(TForm1& Form) : FForm(Form) { ++FForm.FRunningHandlers; }
  ~TBusyScope() {
    if (--FForm.FRunningHandlers == 0 && FForm.FClosePending) {
      FForm.FClosePending = false;
      TForm1* form = &FForm;
      QMetaObject::invokeMethod(
          form, [form] { form->close(); }, Qt::QueuedConnection);
    }
  }
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

 private:
  TForm1& FForm;
};

TForm1::TForm1(QWidget* Parent) : QWidget(Parent), ImageList1(24, 24) {
  Q_INIT_RESOURCE(velquon);
  setupUi(this);
  // A window of fixed size: no maximize button.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  move(401, 242);
  // The installed application icon where the desktop has it, else a lamp.
  setWindowIcon(
      QIcon::fromTheme(QStringLiteral("velquon"),
                       QPixmap(QStringLiteral(":/glyphs/lamp-red.xpm")).copy(0, 0, 16, 16)));

  sbLed1->setIcon(LampIcon(QStringLiteral(":/glyphs/lamp-yellow.xpm")));
  sbLed2->setIcon(LampIcon(QStringLiteral(":/glyphs/lamp-yellow.xpm")));
  sbLed3->setIcon(LampIcon(QStringLiteral(":/glyphs/lamp-green.xpm")));
  sbLed4->setIcon(LampIcon(QStringLiteral(":/glyphs/lamp-red.xpm")));
  sbLed5->setIcon(LampIcon(QStringLiteral(":/glyphs/lamp-yellow.xpm")));
  for (int n = 0; n < kMenuEntries; ++n) {
    const QString icon = QStringLiteral(":/icons/menu%1.xpm").arg(n, 2, 10, QLatin1Char('0'));
    if (!ImageList1.Add(icon))
      std::fprintf(stderr, "velquon-demo: the menu icon %s can't be read\n", qPrintable(icon));
  }

  connect(btnUpdate, &QPushButton::clicked, this, &TForm1::btnUpdateClick);
  connect(btnClear, &QPushButton::clicked, this, &TForm1::btnClearClick);
  connect(btnSreenEffect, &QPushButton::clicked, this, &TForm1::btnSreenEffectClick);
  connect(cbRotate, &QCheckBox::clicked, this, &TForm1::cbRotateClick);
  connect(sbLed1, &QToolButton::clicked, this, &TForm1::sbLed1Click);
  connect(sbLed2, &QToolButton::clicked, this, &TForm1::sbLed2Click);
  connect(sbLed3, &QToolButton::clicked, this, &TForm1::sbLed3Click);
  connect(sbLed4, &QToolButton::clicked, this, &TForm1::sbLed4Click);
  connect(sbLed5, &QToolButton::clicked, this, &TForm1::sbLed5Click);
  connect(Image1, &TSurfaceView::MouseDown, this, &TForm1::Image1MouseDown);

  FormCreate();
}

TForm1::~TForm1() {
  if (!FClosed && LcdPanel && LcdPanel->parent() == this) {
    // A report still handed over while the component goes must not reach a window going away.
    LcdPanel->SetOnIrCommand(TIREvent());
    delete LcdPanel;
    LcdPanel = nullptr;
  }
}

void TForm1::FormCreate() {
  LcdPanel = new TVelquon(this);
  // The menu start-up.
  LcdPanel->SetOnIrCommand(TIREvent(this, &TForm1::IRCommand));
  FFirstVisible = 0;
  FLastToggle = false;
  DrawMenu(FSelected);
}

void TForm1::FormClose() {
  FClosing = true;
  // Freeing shuts the panel down; a remote-control report already read is still handled while
  // the device is released, and its menu drawing then sends nothing.
  TVelquon* panel = LcdPanel;
  delete panel;
  if (LcdPanel == panel) LcdPanel = nullptr;
  FClosing = false;
  FClosed = true;
}

void TForm1::closeEvent(QCloseEvent* Event) {
  if (FClosing) {
    // Asked again while FormClose runs: the close under way carries on.
    Event->ignore();
    return;
  }
  if (!FClosed && FRunningHandlers > 0) {
    FClosePending = true;
    Event->ignore();
    return;
  }
  if (!FClosed) FormClose();
  Event->accept();
}

void TForm1::paintEvent(QPaintEvent* Event) {
  Q_UNUSED(Event);
  QPainter painter(this);
  qDrawShadePanel(&painter, Image1->geometry().adjusted(-1, -1, 1, 1), palette(), true, 1);
}

void TForm1::ShowSurfaceOnPanel(TPanelCopy When) {
  QCoreApplication::processEvents();
  // The box is read after the pending events: a click on it among them counts.
  if (When == TPanelCopy::IfLcdCopyChecked && !cbLcdCopy->isChecked()) return;
  if (LcdPanel) LcdPanel->SetBitmap(Image1->Picture());
}

void TForm1::btnUpdateClick() {
  TBusyScope busy(*this);
  ShowSurfaceOnPanel();
}

void TForm1::btnClearClick() {
  TBusyScope busy(*this);
  TSurfaceCanvas& canvas = Image1->Canvas();
  canvas.FillRect(QRect(0, 0, canvas.Width(), canvas.Height()));
  canvas.TextOut(0, 0, kCaption);
  ShowSurfaceOnPanel();
}

void TForm1::btnSreenEffectClick() {
  TBusyScope busy(*this);
  setEnabled(false);
  struct TEnableAgain {
    TForm1* Form;
    ~TEnableAgain() { Form->setEnabled(true); }
  } enableAgain{this};

  TSurfaceCanvas& canvas = Image1->Canvas();
  int x = FRandom.Next(canvas.Width());
  int y = FRandom.Next(canvas.Height());
  canvas.MoveTo(x, y);
  for (int line = 0; line < kDrawLinesCount; ++line) {
    x = FRandom.Next(canvas.Width());
    y = FRandom.Next(canvas.Height());
    canvas.LineTo(x, y);
    ShowSurfaceOnPanel();
  }
}

void TForm1::Image1MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) {
  Q_UNUSED(Button);
  Q_UNUSED(Shift);
  TBusyScope busy(*this);
  Image1->Canvas().LineTo(X / TSurfaceView::Zoom, Y / TSurfaceView::Zoom);
  ShowSurfaceOnPanel();
}

void TForm1::cbRotateClick() {
  if (LcdPanel) LcdPanel->SetRotate180(cbRotate->isChecked());
}

void TForm1::sbLed1Click() {
  if (LcdPanel) LcdPanel->ChangeLedBits(0x01, sbLed1->isChecked());
}

void TForm1::sbLed2Click() {
  if (LcdPanel) LcdPanel->ChangeLedBits(0x02, sbLed2->isChecked());
}

void TForm1::sbLed3Click() {
  if (LcdPanel) LcdPanel->ChangeLedBits(0x04, sbLed3->isChecked());
}

void TForm1::sbLed4Click() {
  if (LcdPanel) LcdPanel->ChangeLedBits(0x08, sbLed4->isChecked());
}

void TForm1::sbLed5Click() {
  if (LcdPanel) LcdPanel->ChangeLedBits(0x80, sbLed5->isChecked());
}

void TForm1::IRCommand(quint8 RemoteType, quint8 RemoteKey, bool Toggle) {
  Q_UNUSED(RemoteType);  // keys from any remote control act alike
  // A held key repeats its frames with the same toggle bit; only a new press acts.
  if (Toggle == FLastToggle) return;
  FLastToggle = Toggle;
  setWindowTitle(kCaption + QStringLiteral(" - RemoteKey:") + QString::number(RemoteKey));
  if (LcdPanel) sbLed4->setChecked(LcdPanel->Led4());
  switch (RemoteKey) {
    case protocol::kKeyUp:  // one row up
      if (FSelected >= 4) FSelected -= 4;
      break;
    case protocol::kKeyDown:  // one row down
      if (FSelected <= 11) FSelected += 4;
      break;
    case protocol::kKeyLeft:  // previous entry
      if (FSelected > 0) FSelected -= 1;
      break;
    case protocol::kKeyRight:  // next entry
      if (FSelected < 15) FSelected += 1;
      break;
    default:
      break;
  }
  DrawMenu(FSelected);
}

void TForm1::DrawMenu(int Index) {
  Q_ASSERT(Index >= 0 && Index < kMenuEntries);
  TBusyScope busy(*this);
  TSurfaceCanvas& canvas = Image1->Canvas();
  canvas.FillRect(QRect(0, 0, canvas.Width(), canvas.Height()));
  canvas.MoveTo(0, kSeparatorRow);
  canvas.LineTo(canvas.Width(), kSeparatorRow);
  canvas.SetBold(true);
  canvas.TextOut(0, kCaptionRow, QString::fromLatin1(MenuCaptions[Index]));

  // Scroll so that the selected entry's row is shown: a row above the grid becomes the top row,
  // a row below it the bottom row.
  if (Index < FFirstVisible) FFirstVisible = (Index / 4) * 4;
  if (Index <= 15 && Index >= FFirstVisible + 4) FFirstVisible = (Index / 4 - 1) * 4;

  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 2; ++j) {
      const int entry = FFirstVisible + i + 4 * j;
      if (entry > 15) continue;
      ImageList1.Draw(canvas, kCell * i, kCell * j, entry);
      if (entry == Index) canvas.InvertRect(QRect(kCell * i, kCell * j, kCell, kCell));
    }
  }

  ShowSurfaceOnPanel(TPanelCopy::IfLcdCopyChecked);
}

/*
 * The main window of the virtual panel, tying the picture and the remote to a VirtualPanelHost.
 * The host's signals lead to showPanel() and showConnection(), which read its state afresh and
 * keep no copy of their own. Clicks on the drawn remote and keys of the keyboard meet in
 * pressKey() and releaseKey(), which drive the RC5 transmitter; its codes go back to the host
 * through a callback. The window also picks a layout that fits beside another window and saves the
 * glass as a picture.
 */
#include "panel/PanelWindow.h"

#include "panel/CaseView.h"
#include "panel/GlassView.h"
#include "panel/LampRow.h"
#include "panel/RemoteButtons.h"
#include "panel/RemoteControl.h"
#include "panel/VirtualPanelHost.h"
#include "panel/WindowPlacement.h"

#include <QAction>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageWriter>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The name of the program that runs as pid, as the system knows it.
QString programName(pid_t pid) {
  // The kernel ends the name with a newline, hence the trimming. The file is gone once the process
  // has ended; the empty name then makes showConnection() fall back to the pid.
  QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
  if (!comm.open(QIODevice::ReadOnly)) return {};
  return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

// A small picture of the panel: bezel, backlit glass, a line of dots.
QIcon panelIcon() {
  QPixmap pixmap(64, 64);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x1E, 0x20, 0x23));
  painter.drawRoundedRect(QRectF(2, 12, 60, 40), 6, 6);
  painter.setBrush(QColor(0xA9, 0xC4, 0x4F));
  painter.drawRect(QRectF(8, 18, 48, 28));
  painter.setBrush(QColor(0x1B, 0x27, 0x16));
  // Five bars at x = 12, 20, 28, 36 and 44; the last ends at 49, inside the glass that spans 8 to
  // 56.
  for (int x = 0; x < 5; ++x) painter.drawRect(QRectF(12 + 8 * x, 26, 5, 12));
  return QIcon(pixmap);
}

}  // namespace

namespace {

// How long after a program took the panel its window may take the keyboard from this one.
constexpr int kTakeKeyboardBackMs = 10000;

}  // namespace

// Ordered from the largest glass to the smallest, which callers rely on: placedBeside() takes the
// first layout that fits, and the constructor without a layout uses the front one.
const std::vector<PanelWindow::Layout>& PanelWindow::layouts() {
  static const std::vector<Layout> kLayouts = {{4, false}, {3, false}, {3, true}, {2, true}};
  return kLayouts;
}

// Builds a real window for each layout in turn, since its size is known only once its widgets are
// laid out. Assigning the next one destroys the one that did not fit. If none fits, the caller
// gets the last, smallest window, not moved anywhere, with fits set to false.
std::unique_ptr<PanelWindow> PanelWindow::placedBeside(VirtualPanelHost& host,
                                                       const QRect& available, const QRect& other,
                                                       bool& fits) {
  std::unique_ptr<PanelWindow> window;
  for (const Layout& layout : layouts()) {
    window = std::make_unique<PanelWindow>(host, layout);
    window->adjustSize();
    // size() leaves out the frame that the window manager adds, so an allowance for it goes into
    // the space asked for.
    if (const std::optional<QPoint> place =
            placement::besideWindow(available, other, window->size() + kFrameAllowance)) {
      window->move(*place);
      fits = true;
      return window;
    }
  }
  fits = false;
  return window;
}

PanelWindow::PanelWindow(VirtualPanelHost& host, QWidget* parent)
    : PanelWindow(host, layouts().front(), parent) {}

// The window refers to the host and does not own it, so the host must outlive the window.
PanelWindow::PanelWindow(VirtualPanelHost& host, Layout layout, QWidget* parent)
    : QMainWindow(parent),
      FHost(host),
      FTransmitter(kRc5Address, [this](int address, int command, bool toggle) {
        return FHost.receiveRemoteCode(address, command, toggle);
      }) {
  setWindowTitle(tr("Velquon virtual panel"));
  setWindowIcon(panelIcon());

  auto* central = new QWidget(this);
  // The cast gives both branches of the conditional a common type; the two layout classes do not
  // convert to each other.
  QBoxLayout* row = layout.remoteBelow ? static_cast<QBoxLayout*>(new QVBoxLayout(central))
                                       : new QHBoxLayout(central);
  row->setContentsMargins(16, 16, 16, 12);
  row->setSpacing(layout.remoteBelow ? 12 : 20);

  auto* panelColumn = new QVBoxLayout;
  panelColumn->setSpacing(10);
  auto* board = new CaseView(central);
  auto* boardLayout = new QVBoxLayout(board);
  // The deeper bottom margin keeps the lamps' labels clear of the print that CaseView draws along
  // its lower edge.
  boardLayout->setContentsMargins(22, 22, 22, 30);
  boardLayout->setSpacing(14);
  FGlass = new GlassView(layout.glassScale, board);
  FLamps = new LampRow(board);
  boardLayout->addWidget(FGlass, 0, Qt::AlignHCenter);
  boardLayout->addStretch();
  boardLayout->addWidget(FLamps);
  boardLayout->addStretch();
  panelColumn->addWidget(board, 1);
  auto* hint = new QLabel(
      tr("Arrow keys, digits, Enter, + and \u2212, Page Up and Down, M, P, I and Backspace work "
         "the remote."),
      central);
  hint->setAlignment(Qt::AlignCenter);
  hint->setWordWrap(layout.remoteBelow);
  hint->setForegroundRole(QPalette::PlaceholderText);
  panelColumn->addWidget(hint);
  row->addLayout(panelColumn);

  FRemote = new RemoteControl(
      layout.remoteBelow ? RemoteControl::Shape::Low : RemoteControl::Shape::Tall, central);
  row->addWidget(FRemote, 0, layout.remoteBelow ? Qt::AlignHCenter : Qt::Alignment());
  setCentralWidget(central);

  FConnection = new QLabel(this);
  FReceiver = new QLabel(this);
  statusBar()->addWidget(FConnection, 1);
  statusBar()->addPermanentWidget(FReceiver);
  statusBar()->setSizeGripEnabled(false);
  FConnection->setContentsMargins(8, 0, 0, 0);
  FReceiver->setContentsMargins(0, 0, 8, 0);

  connect(FRemote, &RemoteControl::keyDown, this, &PanelWindow::pressKey);
  connect(FRemote, &RemoteControl::keyUp, this, &PanelWindow::releaseKey);
  connect(&FTransmitter, &Rc5Transmitter::transmitted, this, [this](int, bool, bool delivered) {
    if (delivered) FRemote->flashTransmitter();
  });
  connect(&FHost, &VirtualPanelHost::panelChanged, this, &PanelWindow::showPanel);
  connect(&FHost, &VirtualPanelHost::connectionChanged, this, &PanelWindow::showConnection);
  // Starts the period in which changeEvent() may take the keyboard back. It runs from the moment a
  // program connects, and only while FKeepKeyboard is set.
  connect(&FHost, &VirtualPanelHost::connectionChanged, this, [this](bool connected) {
    if (connected && FKeepKeyboard) FTakenRecently.setRemainingTime(kTakeKeyboardBackMs);
  });
  connect(&FHost, &VirtualPanelHost::notice, this,
          [this](const QString& text) { statusBar()->showMessage(text, 6000); });

  // Anywhere in the window by its shortcut, and in the glass's context menu.
  auto* saveGlassAction = new QAction(tr("Save glass as\u2026"), this);
  saveGlassAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  saveGlassAction->setShortcutContext(Qt::WindowShortcut);
  connect(saveGlassAction, &QAction::triggered, this, &PanelWindow::saveGlassAs);
  addAction(saveGlassAction);
  FGlass->addAction(saveGlassAction);
  FGlass->setContextMenuPolicy(Qt::ActionsContextMenu);
  FGlass->setToolTip(tr("Right-click or %1: save what the glass shows as a picture")
                         .arg(saveGlassAction->shortcut().toString(QKeySequence::NativeText)));

  // Lets the window itself hold the keyboard focus, so that keyPressEvent() and keyReleaseEvent()
  // get the remote's keys.
  setFocusPolicy(Qt::StrongFocus);
  // The host may have a picture or a program already, and its signals tell only of later changes,
  // so both displays are filled once here, after the widgets they write to exist.
  showPanel();
  showConnection();
  // The constructor's parameter hides QWidget::layout(), hence the qualified call. The constraint
  // holds the window at its size hint, so the user cannot resize it.
  QWidget::layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// One command is held at a time. If a second key goes down before the first is let go, the first
// one's button is drawn as up again, though its own release is still to come.
void PanelWindow::pressKey(int command) {
  FRemote->showKeyDown(command, true);
  // Has to be read before press(), after which the new command is the held one. A negative value
  // means that none was held.
  const int previous = FTransmitter.heldCommand();
  if (previous >= 0 && previous != command) FRemote->showKeyDown(previous, false);
  FTransmitter.press(command);
}

void PanelWindow::releaseKey(int command) {
  FRemote->showKeyDown(command, false);
  FTransmitter.release(command);
}

void PanelWindow::keyPressEvent(QKeyEvent* event) {
  const RemoteButton* key = remotebuttons::forKeyboard(event->key());
  if (!key) return QMainWindow::keyPressEvent(event);
  // The keyboard's own repeat is no new press: the transmitter repeats while the key is held.
  if (!event->isAutoRepeat()) pressKey(key->command);
  event->accept();
}

void PanelWindow::keyReleaseEvent(QKeyEvent* event) {
  const RemoteButton* key = remotebuttons::forKeyboard(event->key());
  if (!key) return QMainWindow::keyReleaseEvent(event);
  // Some systems report a held key as a run of releases and presses. Acting on those releases
  // would end the transmission while the key is still down.
  if (!event->isAutoRepeat()) releaseKey(key->command);
  event->accept();
}

// ActivationChange comes both when the window gains the keyboard and when it loses it;
// isActiveWindow() singles out the loss.
void PanelWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
    // A key held while the window loses the keyboard would never see its release.
    const int held = FTransmitter.heldCommand();
    if (held >= 0) releaseKey(held);
    // The program that has just taken the panel opened its window.
    if (FKeepKeyboard && !FTakenRecently.hasExpired()) {
      // Cleared before the window is raised, so a further loss of the keyboard does not fetch it
      // back again and the user can switch to another window.
      FKeepKeyboard = false;
      // Waits until the current event has been dealt with, so that activation is not changed in
      // the middle of its own change. With this as context, the call is dropped if the window is
      // destroyed first.
      QTimer::singleShot(0, this, [this] {
        raise();
        activateWindow();
      });
    }
  }
  QMainWindow::changeEvent(event);
}

// Brings everything up to date whatever changed; setGlass() and setLit() return early when nothing
// differs, so calling it often costs little.
void PanelWindow::showPanel() {
  const emulator::VirtualPanel& panel = FHost.panel();
  FGlass->setGlass(panel.glass());
  for (int led = 1; led <= LampRow::kLamps; ++led) FLamps->setLit(led, panel.isLedLit(led));
  FReceiver->setText(panel.isRc5ModeOn() ? tr("RC5 receiver on \u00b7 address %1").arg(kRc5Address)
                                         : tr("RC5 receiver off"));
  FReceiver->setToolTip(panel.isRc5ModeOn()
                            ? tr("Remote-control codes go to the program that holds the panel.")
                            : tr("No program has switched the receiver on: the remote's codes "
                                 "are not passed on."));
}

bool PanelWindow::saveGlass(const QString& path, QString& error) const {
  QImageWriter writer(path);
  // The suffix picks the format, in any case of letters: "glass.PNG" is written as PNG. With no
  // suffix, or one that Qt cannot write, the file gets PBM content under the name given.
  const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
  writer.setFormat(QImageWriter::supportedImageFormats().contains(suffix) ? suffix
                                                                          : QByteArray("pbm"));
  // Black where lit; as PBM one bit a pixel, 1 for black: what the tool's lcd command writes.
  if (writer.write(FHost.panel().glass())) return true;
  error = tr("Cannot write %1: %2").arg(path, writer.errorString());
  return false;
}

void PanelWindow::saveGlassAs() {
  const QString suggested = FSavedGlass.isEmpty()
                                ? QDir::home().filePath(QStringLiteral("velquon-glass.pbm"))
                                : FSavedGlass;
  const QString path =
      QFileDialog::getSaveFileName(this, tr("Save glass as"), suggested,
                                   tr("PBM pictures (*.pbm);;PNG pictures (*.png);;All files (*)"));
  // An empty path means that the dialog was cancelled.
  if (path.isEmpty()) return;
  QString error;
  if (!saveGlass(path, error)) {
    QMessageBox::warning(this, tr("Save glass as"), error);
    return;
  }
  // Remembered only after a successful write, so the next dialog suggests the last file that was
  // really saved.
  FSavedGlass = path;
  statusBar()->showMessage(tr("Saved the glass to %1").arg(path), 6000);
}

void PanelWindow::showConnection() {
  // A notice about the program before (a second one refused) is over: the state is shown again.
  statusBar()->clearMessage();
  if (FHost.isConnected()) {
    const pid_t pid = FHost.clientPid();
    const QString name = programName(pid);
    FConnection->setText(name.isEmpty() ? tr("Held by a program (pid %1)").arg(pid)
                                        : tr("Held by %1 (pid %2)").arg(name).arg(pid));
  } else {
    FConnection->setText(tr("Waiting for a program: start velquon-demo or velquon"));
  }
  FConnection->setToolTip(tr("Offered as HID interface 07C0:1501 at %1").arg(FHost.socketPath()));
}

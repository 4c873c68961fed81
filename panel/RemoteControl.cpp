/*
 * Builds the remote's buttons from the key table, lays them out in one or two columns and paints
 * the body behind them. A mouse press or release on a button leaves as keyDown() or keyUp() with
 * the command that makeKey() bound to it; nothing is sent from here. The owner reports back
 * through showKeyDown(), which changes a button's look without emitting these signals, and
 * flashTransmitter(), which lights the lamp that paintEvent() draws until FFlash runs out.
 */
#include "panel/RemoteControl.h"

#include "panel/RemoteButtons.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The role selectors match the property that makeKey() sets, the down selectors the state that
// showKeyDown() sets; a role without a rule here keeps the plain QToolButton look.
constexpr char kStyle[] = R"(
QToolButton {
  color: #ECEFF3; background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #4A4E56, stop:1 #363940);
  border: 1px solid #1C1D21; border-radius: 7px; font-weight: 600;
}
QToolButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #565B64, stop:1 #40444B); }
QToolButton:pressed, QToolButton[down="true"] { background: #26282D; padding-top: 2px; }
QToolButton[role="digit"] { font-size: 15px; }
QToolButton[role="arrow"] { color: #D8DCE2; font-size: 13px; border-radius: 9px; }
QToolButton[role="ok"] {
  color: #FFFFFF; border-radius: 19px;
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #3D7BD9, stop:1 #2A5CAB);
}
QToolButton[role="ok"]:pressed, QToolButton[role="ok"][down="true"] { background: #224C8E; }
QToolButton[role="standby"] {
  color: #FFFFFF; border-radius: 15px; font-size: 16px;
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #D8423A, stop:1 #A92C26);
}
QToolButton[role="standby"]:pressed, QToolButton[role="standby"][down="true"] { background: #8A221D; }
QToolButton[role="small"] { font-size: 11px; }
)";

// The standby symbol: a broken ring with a bar through its gap.
QIcon standbyIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap));
  painter.drawArc(QRectF(6, 7, 20, 20), 120 * 16, -240 * 16);
  painter.drawLine(QPointF(16, 4), QPointF(16, 15));
  // Set after the drawing, so that the coordinates above count in the 32 real pixels; from here on
  // the pixmap measures 16x16, the icon size in makeKey().
  pixmap.setDevicePixelRatio(2);
  return QIcon(pixmap);
}

}  // namespace

RemoteControl::RemoteControl(Shape shape, QWidget* parent) : QWidget(parent) {
  setStyleSheet(QString::fromLatin1(kStyle));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  setAccessibleName(tr("Remote control"));
  FFlash.setSingleShot(true);
  // Shorter than the transmitter's 114 ms repeat, so a lamp flashed at each code goes dark for
  // about 24 ms in between and blinks while a key is held.
  FFlash.setInterval(90);
  connect(&FFlash, &QTimer::timeout, this, [this] {
    FTransmitting = false;
    update();
  });

  using namespace protocol;
  auto* body = new QHBoxLayout(this);
  // The top margin clears the lamp, which paintEvent() draws down to about y = 20; the bottom one
  // clears the RC5 label, which starts 18 pixels above the body's lower edge.
  body->setContentsMargins(18, 30, 18, 26);
  body->setSpacing(24);
  auto* column = new QVBoxLayout;
  column->setSpacing(12);
  body->addLayout(column);

  auto* top = new QHBoxLayout;
  top->addWidget(makeKey(kKeyMute, QStringLiteral("small")));
  top->addStretch();
  top->addWidget(makeKey(kKeyStandby, QStringLiteral("standby")));
  column->addLayout(top);

  auto* digits = new QGridLayout;
  digits->setSpacing(8);
  // 6 lands in row 5 / 3 = 1, column 5 % 3 = 2; 0 goes below the 8, in the middle.
  for (int digit = 1; digit <= 9; ++digit)
    digits->addWidget(makeKey(digit, QStringLiteral("digit")), (digit - 1) / 3, (digit - 1) % 3);
  digits->addWidget(makeKey(0, QStringLiteral("digit")), 3, 1);
  column->addLayout(digits);
  if (shape == Shape::Low) {
    column->addStretch();
    // From here on column means the right-hand one, so the cross and the rockers below need no
    // case of their own for the shape.
    column = new QVBoxLayout;
    column->setSpacing(12);
    body->addLayout(column);
  }

  auto* cross = new QGridLayout;
  cross->setSpacing(4);
  cross->addWidget(makeKey(kKeyUp, QStringLiteral("arrow")), 0, 1);
  cross->addWidget(makeKey(kKeyLeft, QStringLiteral("arrow")), 1, 0);
  cross->addWidget(makeKey(kKeyOk, QStringLiteral("ok")), 1, 1);
  cross->addWidget(makeKey(kKeyRight, QStringLiteral("arrow")), 1, 2);
  cross->addWidget(makeKey(kKeyDown, QStringLiteral("arrow")), 2, 1);
  auto* crossRow = new QHBoxLayout;
  crossRow->addStretch();
  crossRow->addLayout(cross);
  crossRow->addStretch();
  column->addLayout(crossRow);

  auto* rockers = new QGridLayout;
  rockers->setSpacing(8);
  rockers->addWidget(makeKey(kKeyVolumeUp, QStringLiteral("small")), 0, 0);
  rockers->addWidget(makeKey(kKeyChannelUp, QStringLiteral("small")), 0, 1);
  rockers->addWidget(makeKey(kKeyVolumeDown, QStringLiteral("small")), 1, 0);
  rockers->addWidget(makeKey(kKeyChannelDown, QStringLiteral("small")), 1, 1);
  rockers->addWidget(makeKey(kKeyDisplay, QStringLiteral("small")), 2, 0);
  rockers->addWidget(makeKey(kKeyPreviousProgramme, QStringLiteral("small")), 2, 1);
  column->addLayout(rockers);
  column->addStretch();
}

QAbstractButton* RemoteControl::makeKey(int command, const QString& role) {
  // forCommand() gives null for a command outside the table, so a command passed here must have an
  // entry there.
  const RemoteButton* key = remotebuttons::forCommand(command);
  auto* button = new QToolButton(this);
  if (command == protocol::kKeyStandby) {
    button->setIcon(standbyIcon());
    button->setIconSize(QSize(16, 16));
  } else {
    button->setText(key->label);
  }
  button->setToolTip(key->tip);
  button->setAccessibleName(key->tip);
  button->setProperty("role", role);
  button->setFocusPolicy(Qt::NoFocus);
  if (role == QLatin1String("digit"))
    button->setFixedSize(46, 32);
  else if (role == QLatin1String("arrow"))
    button->setFixedSize(38, 38);
  else if (role == QLatin1String("ok"))
    button->setFixedSize(38, 38);
  else if (role == QLatin1String("standby"))
    button->setFixedSize(30, 30);
  else
    button->setFixedSize(70, 28);
  connect(button, &QToolButton::pressed, this, [this, command] { emit keyDown(command); });
  connect(button, &QToolButton::released, this, [this, command] { emit keyUp(command); });
  FButtons[command] = button;
  return button;
}

QAbstractButton* RemoteControl::button(int command) const {
  const auto found = FButtons.find(command);
  return found == FButtons.end() ? nullptr : found->second;
}

void RemoteControl::showKeyDown(int command, bool down) {
  QAbstractButton* key = button(command);
  // down is QAbstractButton's own property, so it is also true while the mouse holds the button;
  // an unknown command or an unchanged state ends here.
  if (!key || key->property("down").toBool() == down) return;
  key->setProperty("down", down);
  // Property selectors are matched when a widget is polished, so the style must be applied anew
  // for the [down] rules to follow.
  key->style()->unpolish(key);
  key->style()->polish(key);
}

void RemoteControl::flashTransmitter() {
  FTransmitting = true;
  update();
  // Starting a running timer restarts it, so the lamp stays lit until 90 ms after the latest code.
  FFlash.start();
}

void RemoteControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half pixels put the one-pixel outline on pixel centres, which keeps its straight edges
  // sharp under antialiasing.
  const QRectF body = QRectF(rect()).adjusted(2.5, 0.5, -2.5, -0.5);
  QLinearGradient shell(body.topLeft(), body.topRight());
  shell.setColorAt(0, QColor(0x2B, 0x2E, 0x33));
  shell.setColorAt(0.5, QColor(0x34, 0x37, 0x3D));
  shell.setColorAt(1, QColor(0x26, 0x28, 0x2C));
  painter.setPen(QColor(0x12, 0x13, 0x15));
  painter.setBrush(shell);
  painter.drawRoundedRect(body, 22, 22);
  // The transmitter's window at the top, red while a code goes out.
  const QPointF lamp(body.center().x(), 16);
  painter.setPen(QColor(0x10, 0x10, 0x10));
  painter.setBrush(FTransmitting ? QColor(0xFF, 0x4A, 0x3A) : QColor(0x4A, 0x20, 0x22));
  painter.drawEllipse(lamp, 4.5, 4.5);
  painter.setPen(QColor(0x9A, 0x9E, 0xA6));
  QFont label = font();
  label.setPointSizeF(label.pointSizeF() * 0.8);
  painter.setFont(label);
  painter.drawText(QRectF(body.left(), body.bottom() - 18, body.width(), 14), Qt::AlignCenter,
                   QStringLiteral("RC5"));
}

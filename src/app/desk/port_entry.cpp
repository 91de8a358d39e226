#include "app/desk/port_entry.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCompleter>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <utility>

#include "link/my_COMPort.h"
#include "link/net_address.h"
#include "link/port_presence.h"

namespace {

// The list shows the label; a choice puts the text under this role into the entry.
constexpr int kEntryTextRole = Qt::UserRole;
// Room beside the longest label in the port list: item padding and a scroll bar.
constexpr int kPortListMarginPx = 40;
const QColor kGonePortColour{255, 0, 0};

}  // namespace

TPortEntry::TPortEntry(QLineEdit* port, QLineEdit* baudRate, QObject* parent)
    : QObject(parent),
      port_(port),
      baudRate_(baudRate),
      completer_(new QCompleter(this)),
      choices_(new QStandardItemModel(completer_)),
      poll_(new QTimer(this)) {
  completer_->setModel(choices_);
  completer_->setCompletionRole(kEntryTextRole);
  // "USB" or "COM3" finds its port wherever it stands in the path.
  completer_->setFilterMode(Qt::MatchContains);
  completer_->setCaseSensitivity(Qt::CaseInsensitive);
  port_->setCompleter(completer_);
  port_->installEventFilter(this);
  // The designer's text is a placeholder: the settings fill the entry, else the first start does.
  port_->clear();

  QAction* openList =
      port_->addAction(port_->style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
  openList->setObjectName(QStringLiteral("ActionPortList"));
  openList->setText(QStringLiteral("Список портов"));
  openList->setToolTip(QStringLiteral("Показать порты, которые есть в системе (клавиша ↓)"));
  for (QObject* shown : openList->associatedObjects()) {
    if (auto* button = qobject_cast<QToolButton*>(shown)) {
      button->setObjectName(QStringLiteral("ButtonPortList"));
      button->setAccessibleName(openList->text());
    }
  }
  connect(openList, &QAction::triggered, this, &TPortEntry::ShowAllPorts);

  connect(port_, &QLineEdit::textChanged, this, &TPortEntry::TextChanged);
  connect(poll_, &QTimer::timeout, this, &TPortEntry::Poll);
  poll_->start(kPollMs);
  Refresh();
}

void TPortEntry::SettingsLoaded() {
  if (port_->text().trimmed().isEmpty()) {
    port_->setText(QString::fromStdString(FirstStartPort(present_, kThisPortSystem)));
  }
  TextChanged();
}

void TPortEntry::ShowAllPorts() {
  Refresh();
  port_->setFocus(Qt::OtherFocusReason);
  completer_->setCompletionPrefix(QString());
  completer_->complete();
}

void TPortEntry::Refresh() {
  ShowPorts(PresentSerialPorts());
  UpdateMark();
}

void TPortEntry::ShowPorts(std::vector<TSerialPortFacts> present) {
  if (present == present_) return;
  present_ = std::move(present);
  choices_->clear();
  const QFontMetrics metrics(completer_->popup()->font());
  int widestPx = 0;
  for (const TPortChoice& choice : PortChoices(present_, kThisPortSystem)) {
    auto* item = new QStandardItem(QString::fromStdString(choice.label));
    item->setData(QString::fromStdString(choice.entry), kEntryTextRole);
    item->setEditable(false);
    choices_->appendRow(item);
    widestPx = std::max(widestPx, metrics.horizontalAdvance(item->text()));
  }
  // The port entry is narrow; the list opens as wide as the longest label needs.
  completer_->popup()->setMinimumWidth(widestPx + kPortListMarginPx);
}

void TPortEntry::TextChanged() {
  // A network printer's connection has no baud rate.
  baudRate_->setEnabled(!IsNetworkAddress(port_->text().toStdString()));
  UpdateMark();
}

void TPortEntry::UpdateMark() {
  const QString name = port_->text().trimmed();
  const bool gone = !name.isEmpty() && !IsNetworkAddress(name.toStdString()) && PortDeviceGone(name);
  if (gone) {
    if (!marked_) {
      unmarkedPalette_ = port_->palette();
      unmarkedToolTip_ = port_->toolTip();
      QPalette palette = unmarkedPalette_;
      palette.setColor(QPalette::Text, kGonePortColour);
      port_->setPalette(palette);
    }
    port_->setToolTip(
        QStringLiteral("Порт %1 не найден: подключите принтер или выберите другой порт из списка").arg(name));
  } else if (marked_) {
    port_->setPalette(unmarkedPalette_);
    port_->setToolTip(unmarkedToolTip_);
  }
  marked_ = gone;
}

void TPortEntry::Poll() {
  // An open port is in use; the list and the mark matter only while choosing one.
  if (!ComIsOpen()) Refresh();
}

bool TPortEntry::eventFilter(QObject* watched, QEvent* event) {
  if (watched != port_) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::FocusIn: {
      Refresh();
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) OfferPortsIfMarked();
      break;
    }
    case QEvent::MouseButtonRelease:
      OfferPortsIfMarked();
      break;
    case QEvent::KeyPress: {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if ((key == Qt::Key_Down || key == Qt::Key_F4) && !completer_->popup()->isVisible()) {
        ShowAllPorts();
        return true;
      }
      break;
    }
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void TPortEntry::OfferPortsIfMarked() {
  // The user coming to an entry whose port is gone is shown the ports there are, once the click or
  // the focus change has been handled.
  if (!marked_ || completer_->popup()->isVisible()) return;
  QTimer::singleShot(0, this, [this] {
    if (port_->hasFocus()) ShowAllPorts();
  });
}

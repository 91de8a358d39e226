/*
 * Gives controls an accessible name from the text a user sees on or near them. One pass over the
 * widgets below the root picks the source by widget type: buttons and groups name themselves,
 * entries look for a caption around them. That search tries a label's buddy link, then positions
 * to the left, above and to the right, and the first non-empty text wins. Positions are read as
 * they stand at the call, so the layout must be in place by then.
 */
#include "ui/accessible_names.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QWidget>
#include <limits>

namespace {

// How far a caption may stand from its entry, px.
constexpr int kBesideReachPx = 260;
constexpr int kAboveReachPx = 30;

// Drops the "&" that marks a shortcut letter and collapses white space, so a caption of blanks
// counts as empty.
QString CaptionText(const QWidget* widget) {
  QString text;
  if (const auto* label = qobject_cast<const QLabel*>(widget)) text = label->text();
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) text = button->text();
  text.remove(QLatin1Char('&'));
  return text.simplified();
}

// Not symmetric: the centre of `b` must lie within the height of `a`. Callers pass the field
// first, so a field from 10 to 33 takes a caption centred at 22 but not one at 40.
bool SameRow(const QRect& a, const QRect& b) {
  const int centre = b.center().y();
  return centre >= a.top() && centre <= a.bottom();
}

bool IsEntry(const QWidget* widget) {
  return qobject_cast<const QLineEdit*>(widget) != nullptr ||
         qobject_cast<const QComboBox*>(widget) != nullptr ||
         qobject_cast<const QPlainTextEdit*>(widget) != nullptr ||
         qobject_cast<const QListWidget*>(widget) != nullptr;
}

// The nearest caption among the entry's siblings that `fits` (measured by `distance`), if any.
template <typename TCaption, typename TFits>
QString NearestCaption(const QWidget* entry, TFits fits) {
  const QWidget* parent = entry->parentWidget();
  if (parent == nullptr) return {};
  QString best;
  int bestDistance = std::numeric_limits<int>::max();
  // geometry() is relative to the parent, so only rectangles of direct children can be compared
  // with the entry's.
  for (const TCaption* caption : parent->findChildren<const TCaption*>(Qt::FindDirectChildrenOnly)) {
    const QString text = CaptionText(caption);
    if (text.isEmpty()) continue;
    const int distance = fits(caption->geometry(), entry->geometry());
    // A negative distance means the caption does not fit; on a tie the one found first stays.
    if (distance >= 0 && distance < bestDistance) {
      bestDistance = distance;
      best = text;
    }
  }
  return best;
}

QString LabelBeside(const QWidget* entry) {
  if (const QWidget* parent = entry->parentWidget()) {
    for (const QLabel* label : parent->findChildren<const QLabel*>()) {
      if (label->buddy() == entry && !CaptionText(label).isEmpty()) return CaptionText(label);
    }
  }
  QString text = NearestCaption<QLabel>(entry, [](const QRect& caption, const QRect& field) {
    // right() is the last column inside the caption: at x 10 and 90 wide it ends at 99, and a
    // field at 104 gives a gap of 5.
    const int gap = field.left() - caption.right();
    return SameRow(field, caption) && gap >= -2 && gap <= kBesideReachPx ? gap : -1;
  });
  if (!text.isEmpty()) return text;
  text = NearestCaption<QLabel>(entry, [](const QRect& caption, const QRect& field) {
    const int gap = field.top() - caption.bottom();
    const bool overlaps = caption.left() < field.right() && caption.right() > field.left();
    return overlaps && gap >= -2 && gap <= kAboveReachPx ? gap : -1;
  });
  if (!text.isEmpty()) return text;
  return NearestCaption<QAbstractButton>(entry, [](const QRect& caption, const QRect& field) {
    const int gap = caption.left() - field.right();
    return SameRow(field, caption) && gap >= -2 && gap <= kBesideReachPx ? gap : -1;
  });
}

}  // namespace

void NameControlsForAccessibility(QWidget* root) {
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    if (!widget->accessibleName().isEmpty()) continue;
    QString name;
    if (qobject_cast<QAbstractButton*>(widget) != nullptr) name = CaptionText(widget);
    if (const auto* group = qobject_cast<QGroupBox*>(widget)) name = group->title().remove(QLatin1Char('&'));
    // The line edit inside a combo box is named with its combo box.
    if (IsEntry(widget) && qobject_cast<QComboBox*>(widget->parentWidget()) == nullptr)
      name = LabelBeside(widget);
    if (!name.isEmpty()) widget->setAccessibleName(name);
  }
}

// The layout's widths were measured in the fonts of the original platform: a caption or label text
// that renders wider here grows to the right, as an auto-sized label would, instead of being cut.
#pragma once

#include <QWidget>

inline void GrowToFit(QWidget* widget) {
  const int needed = widget->sizeHint().width();
  if (needed > widget->width()) widget->resize(needed, widget->height());
}

// Building a tool's controls in code: each gets the object name tests and settings find it by and the
// accessible name screen readers say, and captions stand where the layout puts them.
#pragma once

#include <QLabel>
#include <QRect>
#include <QString>
#include <QWidget>

template <class TWidget>
TWidget* Named(TWidget* widget, const QString& objectName, const QString& accessibleName) {
  widget->setObjectName(objectName);
  widget->setAccessibleName(accessibleName);
  return widget;
}

template <class TWidget>
TWidget* Place(TWidget* widget, const QString& objectName, const QRect& geometry,
               const QString& accessibleName) {
  widget->setGeometry(geometry);
  return Named(widget, objectName, accessibleName);
}

inline QLabel* Caption(QWidget* parent, const QString& text, const QRect& geometry) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(geometry);
  return label;
}

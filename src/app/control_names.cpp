/*
 * Gives widgets their accessible names, first from a fixed table keyed by object name and then
 * through a general pass over the same form.
 */
#include "app/control_names.h"

#include <QWidget>
#include <utility>

#include "ui/accessible_names.h"

void NameMainWindowControls(QWidget* form) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"TDBEditTFrom", "Температура максимальная"}, {"TDBEditTTo", "Температура минимальная"},
      {"TDBEditTStep", "Шаг температуры"},          {"TDBEditTempHotEnd", "Температура сопла"},   {"PanelMotionZOnOff", "Включить движение стрелками"},
      {"ListBoxMotionZ", "Движение Z стрелками"},   {"TDBMemoFilamentDensity", "Таблица плотностей"},
      {"TDBEditCurrentPage", "Текущая страница"},   {"TDBEditComPort", "Порт"},
      {"TDBEditComSpeed", "Скорость порта"},        {"MemoTerminal", "Журнал обмена с принтером"},
      {"ComboBoxGCodeSend", "Команда G-code"},
  };
  for (const auto& [objectName, accessibleName] : kNames) {
    // The search covers nested children too; an entry whose widget is not found is skipped
    // silently.
    if (auto* widget = form->findChild<QWidget*>(QString::fromLatin1(objectName))) {
      // fromUtf8 is needed because the names are Cyrillic.
      widget->setAccessibleName(QString::fromUtf8(accessibleName));
    }
  }
  NameControlsForAccessibility(form);
}

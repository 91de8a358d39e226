// Accessible names of the main window's controls that have no caption of their own beside them:
// entries whose meaning stands in a hint or in their starting text, memos, the hidden jog list.
#pragma once

class QWidget;

// Names those controls, then every other control by its caption or the label beside it.
void NameMainWindowControls(QWidget* form);

// Accessible names for every control of a window, so screen readers, and scripts that drive the
// window through the accessibility bridge, find each control by what a sighted user reads: a button,
// check box or radio button by its caption, a group by its title, an entry by the label beside it.
#pragma once

class QWidget;

// Names every control under `root` that has no accessible name yet. An entry takes the text of its
// label's buddy link, else of the caption on its left in the same row, else of the caption just
// above it, else of the button to its right whose caption says what the number is for.
void NameControlsForAccessibility(QWidget* root);

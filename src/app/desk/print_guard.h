// A print is running when the user disconnects or closes the window: the user is asked first, and
// the print is then cancelled (heaters off, head lifted, motors off) before the link goes.
#pragma once

#include <functional>

class QWidget;

// Asks the user whether to end the running print; true to end it. Replaceable for tests.
extern std::function<bool(QWidget* parent)> AskToEndPrint;

// True when nothing prints, or the user agreed and the print's cancel has been sent (waited for a
// few seconds at most); false when the user chose to keep printing.
bool ConfirmEndOfPrint(QWidget* parent);

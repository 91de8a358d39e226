// Wires a button of the layout to its handler. A focused button is clicked by Enter as well as by the
// space bar, as the layout's buttons always were.
#pragma once

#include <QPushButton>

template <class TReceiver>
void OnClick(QPushButton* button, TReceiver* receiver, void (TReceiver::*handler)()) {
  QObject::connect(button, &QPushButton::clicked, receiver, handler);
  button->setAutoDefault(true);
}

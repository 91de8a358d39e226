// The page "Разное": the wiring diagram of a typical controller board.
#pragma once

#include <QObject>

namespace Ui {
class TForm1;
}

class TMiscPage : public QObject {
  Q_OBJECT

 public:
  explicit TMiscPage(Ui::TForm1& ui);

  void ButtonPicMKSClick();
};

// Input checks (module TDB): entries holding numbers are rewritten in plain form, faulty ones are
// flagged with a sound, a notice beside the field, red flashing and the focus.
#include "ui/checks.h"

#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <charconv>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "gcode/number_text.h"
#include "ui/notice.h"
#include "ui/popup.h"
#include "ui/warning_sound.h"

namespace {

const QString kNotWholeNumber = QStringLiteral(" Здесь должно быть целое число ");
const QString kNotDecimalNumber = QStringLiteral(" Здесь должно быть число с плавающей запятой ");

constexpr int kNoticeSeconds = 3;
constexpr int kNoticeAboveFieldPx = 25;
// Used instead when the notice would not fit above the field: just below it.
constexpr int kNoticeBelowFieldPx = 3;
constexpr int kFlashCount = 5;
constexpr std::chrono::milliseconds kFlashPause{100};
const QString kFlashStyle = QStringLiteral("background-color: rgb(255, 0, 0);");

QRect ScreenRect(const QWidget* widget) {
  if (widget->isWindow()) return widget->frameGeometry();
  return {widget->mapToGlobal(QPoint(0, 0)), widget->size()};
}

// A style sheet shows over both a palette colour and a colour set by the field's own style
// sheet; putting the field's style sheet back restores whichever it had.
void FlashRed(QLineEdit* edit) {
  const QString ownStyle = edit->styleSheet();
  const QString flashStyle = ownStyle.isEmpty() ? kFlashStyle : ownStyle + QLatin1Char('\n') + kFlashStyle;
  for (int i = 0; i < kFlashCount; ++i) {
    edit->setStyleSheet(flashStyle);
    edit->repaint();
    std::this_thread::sleep_for(kFlashPause);
    edit->setStyleSheet(ownStyle);
    edit->repaint();
    std::this_thread::sleep_for(kFlashPause);
  }
}

std::string Utf8(const QLineEdit* edit) { return edit->text().toStdString(); }

[[noreturn]] void ThrowNotNumber(const std::string& text, const char* what) {
  throw std::invalid_argument("'" + text + "' не является " + what + ".");
}

// The forms a checked decimal entry may hold: optional sign, digits with an optional fraction
// after the separator, an optional exponent "E" with an optional minus. Text as from_chars wants it
// ('.' separator, no '+'), or nullopt.
std::optional<std::string> NormaliseDecimal(const std::string& text, char separator) {
  std::string normal;
  size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    if (text[pos] == '-') normal += '-';
    ++pos;
  }
  auto digits = [&] {
    const size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') normal += text[pos++];
    return pos - start;
  };
  size_t mantissaDigits = digits();
  if (pos < text.size() && text[pos] == separator) {
    normal += '.';
    ++pos;
    mantissaDigits += digits();
  }
  if (mantissaDigits == 0) return std::nullopt;
  if (pos < text.size() && (text[pos] == 'E' || text[pos] == 'e')) {
    normal += 'e';
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) normal += text[pos++];
    if (digits() == 0) return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  return normal;
}

}  // namespace

char LocaleDecimalSeparator() {
  return QLocale().decimalPoint() == QLatin1String(",") ? ',' : '.';
}

bool CheckIntEdit(QLineEdit* edit) {
  const std::optional<int32_t> value = ReadWholeNumber(Utf8(edit));
  if (!value) {
    FlagBadInput(edit, kNotWholeNumber);
    return false;
  }
  edit->setText(QString::number(*value));
  return true;
}

bool CheckFloatEdit(QLineEdit* edit) {
  const char separator = LocaleDecimalSeparator();
  const std::string replaced = ReplaceFloatSeparators(Utf8(edit), separator);
  edit->setText(QString::fromStdString(replaced));
  const std::optional<long double> value = ReadDecimalNumber(replaced, separator);
  if (!value) {
    FlagBadInput(edit, kNotDecimalNumber);
    return false;
  }
  edit->setText(QString::fromStdString(FormatGeneral15(*value, separator)));
  return true;
}

void FlagBadInput(QLineEdit* edit, const QString& text) {
  PlayWarningSound();
  const QRect field = ScreenRect(edit);
  int top = field.top() - kNoticeAboveFieldPx;
  // Negative tops are placement modes of the notice, so a field near the screen top gets its
  // notice below it.
  if (top < 0) top = std::max(0, field.bottom() + 1 + kNoticeBelowFieldPx);
  ShowPopUpMsg(text, kNoticeSeconds, false, field.left(), top, TooltipColour());
  FlashRed(edit);
  edit->activateWindow();
  edit->setFocus(Qt::OtherFocusReason);
}

int32_t EditIntValue(const QLineEdit* edit) {
  const std::string text = Utf8(edit);
  const std::optional<int32_t> value = ReadWholeNumber(text);
  if (!value) ThrowNotNumber(text, "целым числом");
  return *value;
}

long double EditFloatValue(const QLineEdit* edit) {
  const std::string text = Utf8(edit);
  const std::optional<std::string> normal = NormaliseDecimal(text, LocaleDecimalSeparator());
  long double value = 0;
  if (normal) {
    const char* end = normal->data() + normal->size();
    const auto [ptr, error] = std::from_chars(normal->data(), end, value);
    if (error == std::errc() && ptr == end) return value;
  }
  ThrowNotNumber(text, "числом");
}

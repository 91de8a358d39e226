// The strict JSON reader; see json_reader.h.
#include "pattern/json_reader.h"

namespace {

// Parses JSON by recursive descent over one cursor, pos_, in a text it doesn't own. Value chooses
// a reader by the first character, and Object and Array call Value again one level deeper. Each of
// these readers starts on the first character of its construct and leaves the cursor just past the
// last one; blanks between tokens are skipped by whoever calls Value. A fault throws through Fail,
// which works out the place from the cursor, so the cursor must stand at the fault by then.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  TJsonValue Document() {
    SkipBlanks();
    if (AtEnd()) Fail("текст пуст, а нужно значение JSON");
    TJsonValue value = Value(0);
    SkipBlanks();
    // Without this check "{} x" would pass as an empty object.
    if (!AtEnd()) Fail("после значения идёт ещё текст");
    return value;
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return text_[pos_]; }

  [[noreturn]] void Fail(const std::string& what) const {
    int line = 1;
    int column = 1;
    for (size_t i = 0; i < pos_ && i < text_.size(); ++i) {
      const auto byte = static_cast<unsigned char>(text_[i]);
      if (byte == '\n') {
        ++line;
        column = 1;
      } else if ((byte & 0xC0) != 0x80) {  // a character, not the tail of a UTF-8 sequence
        ++column;
      }
    }
    throw JsonError(what, line, column);
  }

  void SkipBlanks() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) ++pos_;
  }

  void Expect(char wanted, const char* what) {
    SkipBlanks();
    if (AtEnd() || Peek() != wanted) Fail(what);
    ++pos_;
  }

  TJsonValue Value(int depth) {
    if (AtEnd()) Fail("текст кончился, а значения нет");
    const char c = Peek();
    if (c == '{' || c == '[') {
      // The outermost value has depth 0, so 64 nested brackets are read and the 65th is refused
      // before another call goes on the stack.
      if (depth >= kMaxJsonDepth) Fail("вложенность глубже " + std::to_string(kMaxJsonDepth) + " уровней");
      return c == '{' ? Object(depth + 1) : Array(depth + 1);
    }
    TJsonValue value;
    if (c == '"') {
      value.kind = TJsonValue::Kind::kString;
      value.text = String();
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      value.kind = TJsonValue::Kind::kNumber;
      value.text = Number();
    } else if (Word("true") || Word("false")) {
      value.kind = TJsonValue::Kind::kBool;
      // One of the two words has already matched, so the first letter tells them apart.
      value.text = Peek() == 't' ? "true" : "false";
      pos_ += value.text.size();
    } else if (Word("null")) {
      // The kind stays kNull, its default.
      pos_ += 4;
    } else {
      Fail("ожидалось значение: строка, число, объект, массив, true, false или null");
    }
    return value;
  }

  // Near the end substr gives a shorter piece, which simply compares unequal. What follows the
  // word isn't looked at: in "truex" the caller meets the "x" and refuses it.
  bool Word(std::string_view word) const { return text_.substr(pos_, word.size()) == word; }

  // Members are appended as they come, so a repeated name is kept twice and lookup is left to the
  // user of the value.
  TJsonValue Object(int depth) {
    TJsonValue value;
    value.kind = TJsonValue::Kind::kObject;
    ++pos_;
    SkipBlanks();
    if (!AtEnd() && Peek() == '}') {
      ++pos_;
      return value;
    }
    while (true) {
      SkipBlanks();
      // A name is required after every comma, so {"a":1,} fails here.
      if (AtEnd() || Peek() != '"') Fail("ожидалось имя поля в кавычках");
      TJsonMember member;
      member.key = String();
      Expect(':', "ожидалось «:» после имени поля");
      SkipBlanks();
      member.value = Value(depth);
      value.members.push_back(std::move(member));
      SkipBlanks();
      if (AtEnd()) Fail("объект не закрыт: нет «}»");
      if (Peek() == '}') break;
      if (Peek() != ',') Fail("ожидалась «,» или «}»");
      ++pos_;
    }
    ++pos_;
    return value;
  }

  TJsonValue Array(int depth) {
    TJsonValue value;
    value.kind = TJsonValue::Kind::kArray;
    ++pos_;
    SkipBlanks();
    if (!AtEnd() && Peek() == ']') {
      ++pos_;
      return value;
    }
    while (true) {
      SkipBlanks();
      // In "[1,]" the closing bracket reaches Value, which refuses it as no value.
      value.items.push_back(Value(depth));
      SkipBlanks();
      if (AtEnd()) Fail("массив не закрыт: нет «]»");
      if (Peek() == ']') break;
      if (Peek() != ',') Fail("ожидалась «,» или «]»");
      ++pos_;
    }
    ++pos_;
    return value;
  }

  std::string Number() {
    const size_t start = pos_;
    // Skips a run of digits and returns how many there were; 0 lets the caller report the missing
    // part.
    auto digits = [this] {
      const size_t from = pos_;
      while (!AtEnd() && Peek() >= '0' && Peek() <= '9') ++pos_;
      return pos_ - from;
    };
    if (Peek() == '-') ++pos_;
    if (!AtEnd() && Peek() == '0') {
      // A leading zero stands alone: "012" ends after "0", and the caller then fails on the "1".
      ++pos_;
    } else if (digits() == 0) {
      Fail("в числе нет цифр");
    }
    if (!AtEnd() && Peek() == '.') {
      ++pos_;
      if (digits() == 0) Fail("после точки в числе нет цифр");
    }
    if (!AtEnd() && (Peek() == 'e' || Peek() == 'E')) {
      ++pos_;
      if (!AtEnd() && (Peek() == '+' || Peek() == '-')) ++pos_;
      if (digits() == 0) Fail("в порядке числа нет цифр");
    }
    return std::string(text_.substr(start, pos_ - start));
  }

  // Starts on the first of exactly four digits and ends past the fourth; "00e9" gives 0xE9.
  unsigned Hex4() {
    unsigned code = 0;
    for (int i = 0; i < 4; ++i, ++pos_) {
      if (AtEnd()) Fail("текст кончился внутри «\\u»");
      const char c = Peek();
      code <<= 4;
      if (c >= '0' && c <= '9') {
        code |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        code |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        code |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        Fail("после «\\u» нужны четыре шестнадцатеричные цифры");
      }
    }
    return code;
  }

  // Each following byte carries six bits: 0x436 becomes D0 B6, from 0x436 >> 6 = 0x10 and 0x436 &
  // 0x3F = 0x36.
  static void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // A "\uXXXX" escape, with the second half of a surrogate pair when the first is one.
  void Unicode(std::string& out) {
    unsigned code = Hex4();
    if (code >= 0xDC00 && code <= 0xDFFF) Fail("вторая половина суррогатной пары без первой");
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (!Word("\\u")) Fail("первая половина суррогатной пары без второй");
      pos_ += 2;
      const unsigned low = Hex4();
      if (low < 0xDC00 || low > 0xDFFF) Fail("первая половина суррогатной пары без второй");
      // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    AppendUtf8(out, code);
  }

  std::string String() {
    ++pos_;  // the opening quote
    std::string out;
    while (true) {
      if (AtEnd()) Fail("строка не закрыта: нет «\"»");
      const char c = Peek();
      if (c == '"') break;
      // The cast matters where char is signed: bytes of UTF-8 letters would be negative there and
      // count as control characters.
      if (static_cast<unsigned char>(c) < 0x20)
        Fail("управляющий символ внутри строки (перевод строки пишется «\\n»)");
      ++pos_;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (AtEnd()) Fail("строка не закрыта: нет «\"»");
      const char escape = Peek();
      ++pos_;
      switch (escape) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u':
          Unicode(out);
          break;
        default:
          // Steps back so that the reported column is that of the unknown character after the
          // backslash.
          --pos_;
          Fail("после «\\» нет известной escape-последовательности");
      }
    }
    ++pos_;  // the closing quote
    return out;
  }

  // Must outlive the reader; the values copy their characters out of it.
  std::string_view text_;
  // A byte offset, never past the end of the text, which Word's substr relies on.
  size_t pos_ = 0;
};

}  // namespace

// The place goes into what() and also stays in the fields, so a caller needn't parse the message
// for it.
JsonError::JsonError(const std::string& message, int atLine, int atColumn)
    : std::runtime_error("строка " + std::to_string(atLine) + ", знак " + std::to_string(atColumn) + ": " +
                         message),
      line(atLine),
      column(atColumn) {}

// The result owns its strings, so the text may go once this returns.
TJsonValue ReadJson(std::string_view text) {
  return Reader(text).Document();
}

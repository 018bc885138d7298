// value := object | array | string | number | "true" | "false" | "null", RFC 8259 syntax.

#include "tools/MiniJson.h"

#include <cstdlib>

namespace sa::test {
namespace {

// Parses JSON by recursive descent: Value looks at the first character, then calls String, Number
// or itself for nested values. The methods share one cursor, pos_, which only moves forward, and a
// fault throws from Fail, so a caller gets a whole tree or none. ParseJson makes a new reader for
// each text and enters through Document. The tree owns copies of its strings, so the source text
// is needed only during the parse; the TJson lookups then walk the members in written order.
class TReader {
 public:
  explicit TReader(std::string_view text) : text_(text) {}

  TJson Document() {
    TJson value = Value();
    SkipBlanks();
    // One value must fill the whole text: "1 2" reads the 1, skips the blank and fails at offset
    // 2.
    if (pos_ != text_.size()) Fail("text after the value");
    return value;
  }

 private:
  // The offset is where the cursor stands, which for a bad escape or hex digit is just after the
  // offending character. Being noreturn, it lets callers such as String end without a return
  // value.
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(pos_));
  }
  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n' ||
                                   text_[pos_] == '\r' || text_[pos_] == '\t')) {
      ++pos_;
    }
  }
  // Blanks are skipped even when c does not follow, so a failed call may still move the cursor,
  // though only to the start of the next token.
  bool Eat(char c) {
    SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  void Expect(char c) {
    if (!Eat(c)) Fail(std::string("expected '") + c + "'");
  }
  // On a mismatch the cursor stays, so Value can try the next word. What follows the word is not
  // looked at here: in "truex" the x is left for the caller to refuse.
  bool Word(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  TJson Value() {
    SkipBlanks();
    if (pos_ >= text_.size()) Fail("missing value");
    TJson v;
    const char c = text_[pos_];
    if (c == '{') {
      ++pos_;
      v.kind = TJson::Kind::Object;
      // The empty object is handled before the loop, so after a comma a further member is required
      // and {"a":1,} fails with "expected a string". Arrays work the same way.
      if (Eat('}')) return v;
      do {
        // String does not skip blanks itself, so they must go before the key is read.
        SkipBlanks();
        std::string key = String();
        Expect(':');
        // Duplicate keys are all kept; operator[] then finds the first.
        v.members.emplace_back(std::move(key), Value());
      } while (Eat(','));
      Expect('}');
    } else if (c == '[') {
      ++pos_;
      v.kind = TJson::Kind::Array;
      if (Eat(']')) return v;
      do {
        v.items.push_back(Value());
      } while (Eat(','));
      Expect(']');
    } else if (c == '"') {
      v.kind = TJson::Kind::String;
      v.text = String();
    } else if (Word("true")) {
      v.kind = TJson::Kind::Bool;
      v.boolean = true;
    } else if (Word("false")) {
      v.kind = TJson::Kind::Bool;
    } else if (Word("null")) {
      v.kind = TJson::Kind::Null;
    } else {
      v.kind = TJson::Kind::Number;
      // The literal is kept beside the number so that a test can compare digits exactly. Number
      // has already checked the syntax, so forms strtod would also take, such as "inf" or
      // hexadecimal, never reach it.
      v.text = Number();
      v.number = std::strtod(v.text.c_str(), nullptr);
    }
    return v;
  }

  // number := ['-'] ('0' | [1-9][0-9]*) ['.' [0-9]+] [('e'|'E') ['+'|'-'] [0-9]+]
  std::string Number() {
    const std::size_t start = pos_;
    const auto digits = [&] {
      const std::size_t from = pos_;
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
      return pos_ - from;
    };
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    // A leading zero stands alone: "012" gives the number 0, and the caller then fails on the "12"
    // left over.
    if (pos_ < text_.size() && text_[pos_] == '0') {
      ++pos_;
    } else if (digits() == 0) {
      Fail("bad number");
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (digits() == 0) Fail("bad fraction");
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (digits() == 0) Fail("bad exponent");
    }
    return std::string(text_.substr(start, pos_ - start));
  }

  std::string String() {
    if (pos_ >= text_.size() || text_[pos_] != '"') Fail("expected a string");
    ++pos_;
    std::string out;
    for (;;) {
      if (pos_ >= text_.size()) Fail("unterminated string");
      // Without the unsigned type, bytes of 0x80 and above could be negative and be refused as
      // control characters, and UTF-8 text would not parse.
      const unsigned char c = static_cast<unsigned char>(text_[pos_++]);
      if (c == '"') return out;
      if (c < 0x20) Fail("control character in a string");
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (pos_ >= text_.size()) Fail("unterminated escape");
      const char e = text_[pos_++];
      switch (e) {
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
          AppendUtf8(out, Hex4());
          break;
        default:
          Fail("bad escape");
      }
    }
  }

  unsigned Hex4() {
    if (pos_ + 4 > text_.size()) Fail("short \\u escape");
    unsigned code = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = text_[pos_++];
      // Each digit shifts the earlier ones up by four bits: "00b0" goes 0, 0, 0xB, 0xB0.
      code <<= 4;
      if (h >= '0' && h <= '9') {
        code |= static_cast<unsigned>(h - '0');
      } else if (h >= 'a' && h <= 'f') {
        code |= static_cast<unsigned>(h - 'a' + 10);
      } else if (h >= 'A' && h <= 'F') {
        code |= static_cast<unsigned>(h - 'A' + 10);
      } else {
        Fail("bad hex digit");
      }
    }
    return code;
  }

  // Hex4 gives at most 0xFFFF, so three bytes are the longest form needed. 0xB0 takes two: 0xC0 |
  // 2 is 0xC2, and 0x80 | 0x30 is 0xB0.
  static void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

const TJson& TJson::operator[](std::string_view name) const {
  if (kind != Kind::Object) throw std::runtime_error("JSON: not an object");
  for (const auto& [key, value] : members) {
    if (key == name) return value;
  }
  throw std::runtime_error("JSON: no member " + std::string(name));
}

// A value that is no object has no members, so the answer is false where operator[] would throw.
bool TJson::Has(std::string_view name) const {
  for (const auto& [key, value] : members) {
    if (key == name) return true;
  }
  return false;
}

std::vector<std::string> TJson::Keys() const {
  std::vector<std::string> keys;
  for (const auto& [key, value] : members) keys.push_back(key);
  return keys;
}

TJson ParseJson(std::string_view text) {
  return TReader(text).Document();
}

}  // namespace sa::test

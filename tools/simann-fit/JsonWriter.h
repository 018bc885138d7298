// A small streaming JSON writer for the tool's machine-readable output: objects one member
// per line, arrays of scalars on one line, numbers with 17 significant digits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sa::cli {

class TJsonWriter {
 public:
  // Members of an object go on lines of their own, indented by two blanks per level.
  void BeginObject();
  void EndObject();
  // A multi-line array puts each element on its own line (arrays of arrays); otherwise the
  // elements follow each other on one line.
  void BeginArray(bool multiLine = false);
  void EndArray();

  // The name of the next member; only inside an object.
  void Key(std::string_view name);
  // 17 significant digits; null for a value that is not finite (JSON has no NaN or inf).
  void Number(double value);
  void Integer(std::int64_t value);
  // UTF-8 passes through; a byte that starts no valid UTF-8 sequence is taken as Latin-1
  // (projects written on other systems may hold such text), so the output stays valid.
  void String(std::string_view text);
  void Bool(bool value);
  void Null();

  // The text written so far; complete once every container is closed.
  const std::string& Text() const { return out_; }

 private:
  struct TLevel {
    bool isObject;
    bool multiLine;
    bool empty = true;
  };
  void BeforeValue();
  void NewLine(std::size_t depth);

  std::string out_;
  std::vector<TLevel> levels_;
  bool afterKey_ = false;
};

// The JSON string literal of text, quotes included.
std::string JsonQuote(std::string_view text);

}  // namespace sa::cli

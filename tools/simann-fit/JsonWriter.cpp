// JSON text for the tool's --json output.

#include "JsonWriter.h"

#include <cmath>
#include <cstdio>

#include "NumberFormat.h"
#include "base/TextEncoding.h"

namespace sa::cli {
namespace {

// Builds JSON text by appending to one string, while a stack of open containers decides the
// separators. Every key and value first passes through BeforeValue, which writes the comma and
// line break due in the innermost container. An End call reads and pops the level that its Begin
// pushed, so the two must pair up.
void AppendEscape(std::string& out, unsigned code) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\u%04x", code);
  out += buffer;
}

}  // namespace

std::string JsonQuote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (c < 0x20 || c == 0x7F) {
            AppendEscape(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(text, i);
    if (length == 0) {
      AppendEscape(out, c);
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  out += '"';
  return out;
}

void TJsonWriter::NewLine(std::size_t depth) {
  out_ += '\n';
  out_.append(2 * depth, ' ');
}

void TJsonWriter::BeforeValue() {
  // The key already took the separator, so its value follows directly on the same line.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (levels_.empty()) return;
  TLevel& level = levels_.back();
  if (!level.empty) out_ += level.multiLine ? "," : ", ";
  // The depth counts the open container itself: members of the outermost object are indented by
  // two blanks.
  if (level.multiLine) NewLine(levels_.size());
  level.empty = false;
}

void TJsonWriter::BeginObject() {
  BeforeValue();
  out_ += '{';
  levels_.push_back({true, true});
}

void TJsonWriter::EndObject() {
  const bool empty = levels_.back().empty;
  levels_.pop_back();
  // Popped first, so the brace is indented one level less than the members; an empty object stays
  // "{}".
  if (!empty) NewLine(levels_.size());
  out_ += '}';
}

void TJsonWriter::BeginArray(bool multiLine) {
  BeforeValue();
  out_ += '[';
  levels_.push_back({false, multiLine});
}

void TJsonWriter::EndArray() {
  const TLevel level = levels_.back();
  levels_.pop_back();
  if (level.multiLine && !level.empty) NewLine(levels_.size());
  out_ += ']';
}

void TJsonWriter::Key(std::string_view name) {
  BeforeValue();
  out_ += JsonQuote(name);
  out_ += ": ";
  afterKey_ = true;
}

void TJsonWriter::Number(double value) {
  BeforeValue();
  out_ += std::isfinite(value) ? FormatNumber(value) : "null";
}

void TJsonWriter::Integer(std::int64_t value) {
  BeforeValue();
  out_ += std::to_string(value);
}

void TJsonWriter::String(std::string_view text) {
  BeforeValue();
  out_ += JsonQuote(text);
}

void TJsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
}

void TJsonWriter::Null() {
  BeforeValue();
  out_ += "null";
}

}  // namespace sa::cli

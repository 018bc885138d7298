// A strict little JSON reader for the tests: it refuses anything that is not one complete
// JSON value, so a test that parses the tool's output also proves the output valid.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sa::test {

struct TJson {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0.0;
  std::string text;                                    // String; for Number the literal as written
  std::vector<TJson> items;                            // Array
  std::vector<std::pair<std::string, TJson>> members;  // Object, in written order

  bool IsNull() const { return kind == Kind::Null; }
  // The member of that name; throws when this is no object or has none.
  const TJson& operator[](std::string_view name) const;
  bool Has(std::string_view name) const;
  std::vector<std::string> Keys() const;
};

// Throws std::runtime_error with the offset of the first fault.
TJson ParseJson(std::string_view text);

}  // namespace sa::test

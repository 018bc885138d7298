// Comma text of name lists: quoting on writing, splitting on reading.

#include "files/CommaText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sa {
namespace {

using Names = std::vector<std::string>;

TEST(CommaText, QuotesOnlyNamesThatNeedIt) {
  struct Case {
    Names names;
    const char* text;
  };
  // An empty list gives empty text, so a list of one empty name needs a pair of quotes to differ
  // from it. In longer lists the comma already shows the empty name: {"a", ""} is "a,".
  const Case cases[] = {
      {{}, ""},
      {{""}, "\"\""},
      {{"x"}, "x"},
      {{"x", "y z"}, "x,\"y z\""},
      {{"a,b"}, "\"a,b\""},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{"tab\there"}, "\"tab\there\""},
      {{"a", ""}, "a,"},
      {{"", "a"}, ",a"},
      {{"Var1", "Var2", "Var3"}, "Var1,Var2,Var3"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToCommaText(c.names), c.text);
}

TEST(CommaText, SplitsAtCommasAndOutsideQuotesAtBlanks) {
  struct Case {
    const char* text;
    Names names;
  };
  // A closing quote ends a name even without a comma, so "a"b,c gives three names. A final comma
  // adds an empty name, but not when a blank follows it.
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"x,\"y z\"", {"x", "y z"}},
      {"y z", {"y", "z"}},
      {" a , b ", {"a", "b"}},
      {"a  b", {"a", "b"}},
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}},
      {"a, ", {"a"}},
      {"\"\"", {""}},
      {"\"x\"\"y\"", {"x\"y"}},
      {"\"open to the end", {"open to the end"}},
      {"\"a\"b,c", {"a", "b", "c"}},
  };
  for (const Case& c : cases) EXPECT_EQ(FromCommaText(c.text), c.names) << '"' << c.text << '"';
}

TEST(CommaText, EveryWrittenListReadsBackAsItself) {
  const std::vector<Names> cases = {
      {},
      {""},
      {"", ""},
      {"x", "y z"},
      {" lead", "trail ", "\"", ",", "a\"\"b"},
      {"", "a", ""},
      {"\xC3\xA4rger", "\x7f"},
  };
  // Only this direction is exact: the text " a , b " reads as a and b, which would be written back
  // without the blanks.
  for (const Names& names : cases) EXPECT_EQ(FromCommaText(ToCommaText(names)), names);
}

}  // namespace
}  // namespace sa

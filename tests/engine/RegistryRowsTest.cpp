// The method and loss rows against what their readers need of them: names a command line
// can take, accelerators that follow the indexes, and a help page for every method.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "engine/settings/RunSettings.h"

namespace sa {
namespace {

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Lower-case letters and digits in words joined by '-', unique among the rows: what --method
// and --loss take without quoting, and never two rows for one name.
template <class TRows>
void ExpectCommandLineNames(const TRows& rows) {
  std::set<std::string> seen;
  for (const auto& row : rows) {
    const std::string name = row.Name;
    SCOPED_TRACE(name);
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"), std::string::npos);
    EXPECT_NE(name.front(), '-');
    EXPECT_NE(name.back(), '-');
    EXPECT_TRUE(seen.insert(name).second) << "a second row of this name";
  }
}

TEST(RegistryRows, NamesAreOneCommandLineWordEach) {
  ExpectCommandLineNames(MethodRows);
  ExpectCommandLineNames(LossRows);
}

TEST(RegistryRows, EachMethodsAcceleratorIsItsNumberFromOne) {
  for (const TMethodRow& row : MethodRows) {
    SCOPED_TRACE(row.Caption);
    const std::string prefix = "&" + std::to_string(row.Index + 1) + " ";
    EXPECT_EQ(std::string(row.Caption).rfind(prefix, 0), 0u);
  }
}

TEST(RegistryRows, EveryMethodHasAHelpPageTheContentsLinkTo) {
  const std::filesystem::path help = std::filesystem::path(SA_SOURCE_DIR) / "help";
  const std::string contents = ReadText(help / "index.html");
  std::set<int> topics;
  for (const TMethodRow& row : MethodRows) {
    SCOPED_TRACE(row.Name);
    const std::string page = std::to_string(row.HelpTopic) + ".html";
    EXPECT_TRUE(std::filesystem::is_regular_file(help / page)) << page;
    EXPECT_NE(contents.find("href=\"" + page + "\""), std::string::npos) << page;
    // Two annealing methods share a driver, never a page.
    EXPECT_TRUE(topics.insert(row.HelpTopic).second);
  }
}

}  // namespace
}  // namespace sa

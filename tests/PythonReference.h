// The records a reference script prints ("case NAME", "key word word ...", "end"), read from
// its run on the system's python3, where SciPy is installed.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace sa::test {

struct TReferenceRecord {
  std::string name;
  std::map<std::string, std::vector<std::string>> words;

  const std::string& Text(const std::string& key) const { return words.at(key).front(); }
  std::vector<double> Numbers(const std::string& key) const {
    std::vector<double> out;
    for (const std::string& w : words.at(key)) out.push_back(std::strtod(w.c_str(), nullptr));
    return out;
  }
  double Number(const std::string& key) const { return Numbers(key).front(); }
  bool Has(const std::string& key) const { return words.count(key) != 0; }
};

// Runs script (a path below the source tree) and reads its records; a failed run fails the
// calling test.
inline std::vector<TReferenceRecord> ReadReferenceRecords(const std::string& script) {
  const std::string command = SA_PYTHON " " SA_SOURCE_DIR "/" + script;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  const int status = pclose(pipe);
  EXPECT_EQ(status, 0) << command << " failed (is python3-scipy installed?)";
  std::vector<TReferenceRecord> records;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "case") {
      records.emplace_back();
      std::getline(words >> std::ws, records.back().name);
    } else if (key != "end" && !key.empty() && !records.empty()) {
      std::vector<std::string>& values = records.back().words[key];
      for (std::string w; words >> w;) values.push_back(w);
    }
  }
  return records;
}

}  // namespace sa::test

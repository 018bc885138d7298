// Helpers for the file tests: a fresh folder per test, whole-file bytes, and a limit on
// file size that makes a write fail the way a full disk does.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "data/Data.h"
#include "files/FileSaIo.h"

namespace sa::test {

// Two rows of two variables with every field away from its default, numbers of at most
// six digits so that the plain text format keeps them too.
inline TData SmallTable() {
  TData t(2, 2);
  t.Rows[0].X = {1, 2};
  t.Rows[0].Y = 3.5;
  t.Rows[0].W = 1;
  t.Rows[1].X = {0.000001, -0.0001};
  t.Rows[1].Y = 2.5e20;
  t.Rows[1].W = 0.5;
  t.VarNames = {"x", "y z"};
  t.Formula = "a*x\r\n+b\r\n";
  t.LossFormula = "Obs_Pred*\r\nWeight";
  t.Alpha = 250;
  t.Beta = 0.75;
  t.R = 0.2;
  t.C = 0.25;
  t.Sigma = 2;
  t.Etta = 20;
  t.Epsilon = 0.0002;
  t.H = 0.00002;
  t.Delta = 0.25;
  t.Gamma = 0.125;
  t.Ti = {1, 2.5};
  t.nTi = 2;
  t.HasTiArray = true;
  t.LastParams = {{"a", 2}, {"b", 0.5}};
  return t;
}

class TTempFolder {
 public:
  TTempFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::random_device seed;
    path_ =
        std::filesystem::temp_directory_path() /
        ("sa_files_" + std::string(info ? info->name() : "test") + "_" + std::to_string(seed()));
    std::filesystem::create_directories(path_);
  }
  ~TTempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  std::string File(const std::string& name) const { return (path_ / name).string(); }
  // The names in the folder, to see that no temporary file was left behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

 private:
  std::filesystem::path path_;
};

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The .sa project at path, read as the project reader reads it, its three indexes dropped;
// nullptr when it cannot be read.
inline std::unique_ptr<TData> ReadSaProject(const std::string& path) {
  int loss = 0, method = 0, schedule = 0;
  return TFileSimAnnIo(path).ReadProject(loss, method, schedule);
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// While it lives, no file of this process can grow beyond maxBytes: a write past the limit
// fails with EFBIG instead of raising SIGXFSZ. Works for every user, root included, where
// taking away write rights would not.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t maxBytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = maxBytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldHandler_);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  rlimit old_{};
  sighandler_t oldHandler_;
};

}  // namespace sa::test

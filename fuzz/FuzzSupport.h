// What the fuzz targets share: a sink that swallows the messages the readers show, a scratch
// folder for the files the readers open, and a field-by-field comparison of two tables.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/Messages.h"
#include "data/Data.h"

namespace sa::fuzz {

// Every message is dropped; questions answer Cancel, as without a sink. Writing thousands
// of "Invalid Data" lines to stderr per second would slow the fuzzer down.
class TQuietSink : public IMessageSink {
 public:
  void Error(const std::string&) override {}
  void Info(const std::string&) override {}
  void Exception(const std::string&) override {}
  TAnswer Ask(const std::string&, TAskButtons) override { return TAnswer::Cancel; }
};

inline void InstallQuietSink() {
  static TQuietSink sink;
  SetMessageSink(&sink);
}

// A broken invariant: abort, so that libFuzzer keeps the input as a crash.
[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

inline void Check(bool holds, const std::string& what) {
  if (!holds) Fail(what);
}

// A folder of this process, on a memory file system when there is one (every save flushes
// its file to the disk), removed when the process ends normally.
inline const std::string& ScratchFolder() {
  // Never destroyed: the exit handler that removes the folder runs after the destructors of
  // statics made before it was registered.
  static const std::string* const folder = [] {
    std::error_code error;
    std::string base = std::filesystem::is_directory("/dev/shm", error)
                           ? "/dev/shm"
                           : std::filesystem::temp_directory_path().string();
    auto* pattern = new std::string(base + "/sa_fuzz_XXXXXX");
    if (mkdtemp(pattern->data()) == nullptr) Fail("no scratch folder in " + base);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ScratchFolder(), ignored);
    });
    return pattern;
  }();
  return *folder;
}

inline std::string ScratchFile(const std::string& name) {
  return ScratchFolder() + "/" + name;
}

inline void WriteScratchFile(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) Fail("cannot create " + path);
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    Fail("cannot write " + path);
  }
  std::fclose(file);
}

inline std::string ReadScratchFile(const std::string& path) {
  std::string bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) Fail("cannot open " + path);
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    bytes.append(buffer, n);
  std::fclose(file);
  return bytes;
}

inline void RemoveScratchFile(const std::string& path) {
  ::unlink(path.c_str());
}

// Equal bit for bit, every NaN counting as equal to every other.
inline bool SameNumber(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// What a number becomes when it is written by one format and read back by it.
using TNumberTrip = double (*)(double);

inline double SameValue(double value) {
  return value;
}

// The first field in which b differs from a after a's numbers went through trip; empty when
// none does. The row count, the texts and the names are compared as they are.
inline std::string TableDifference(const TData& a, const TData& b, TNumberTrip trip = SameValue) {
  if (a.RowCount != b.RowCount) return "RowCount";
  if (a.VarCount != b.VarCount) return "VarCount";
  if (a.Rows.size() != b.Rows.size()) return "Rows";
  for (std::size_t i = 0; i < a.Rows.size(); ++i) {
    const TDataRec& ra = a.Rows[i];
    const TDataRec& rb = b.Rows[i];
    const std::string row = "row " + std::to_string(i);
    if (ra.X.size() != rb.X.size()) return row + " X count";
    for (std::size_t k = 0; k < ra.X.size(); ++k) {
      if (!SameNumber(trip(ra.X[k]), rb.X[k])) return row + " X" + std::to_string(k);
    }
    if (!SameNumber(trip(ra.Y), rb.Y)) return row + " Y";
    if (!SameNumber(trip(ra.W), rb.W)) return row + " W";
  }
  if (a.VarNames != b.VarNames) return "VarNames";
  if (a.Formula != b.Formula) return "Formula";
  if (a.LossFormula != b.LossFormula) return "LossFormula";
  const struct {
    const char* name;
    double a;
    double b;
  } numbers[] = {
      {"Alpha", a.Alpha, b.Alpha},
      {"Beta", a.Beta, b.Beta},
      {"R", a.R, b.R},
      {"C", a.C, b.C},
      {"Sigma", a.Sigma, b.Sigma},
      {"Etta", a.Etta, b.Etta},
      {"Epsilon", a.Epsilon, b.Epsilon},
      {"H", a.H, b.H},
      {"Delta", a.Delta, b.Delta},
      {"Gamma", a.Gamma, b.Gamma},
  };
  for (const auto& n : numbers) {
    if (!SameNumber(trip(n.a), n.b)) return n.name;
  }
  if (a.nTi != b.nTi) return "nTi";
  if (a.HasTiArray != b.HasTiArray) return "HasTiArray";
  if (a.Ti.size() != b.Ti.size()) return "Ti count";
  for (std::size_t i = 0; i < a.Ti.size(); ++i) {
    if (!SameNumber(trip(a.Ti[i]), b.Ti[i])) return "Ti" + std::to_string(i);
  }
  if (a.LastParams.size() != b.LastParams.size()) return "LastParams count";
  for (std::size_t i = 0; i < a.LastParams.size(); ++i) {
    if (a.LastParams[i].Name != b.LastParams[i].Name) return "LastParams name";
    if (!SameNumber(trip(a.LastParams[i].Value), b.LastParams[i].Value)) {
      return "LastParams value";
    }
  }
  return {};
}

// The shape every table a reader gives must have.
inline void CheckTableShape(const TData& table) {
  Check(table.RowCount >= 0 && table.VarCount >= 0, "negative counts");
  Check(table.Rows.size() == static_cast<std::size_t>(table.RowCount), "Rows.size != RowCount");
  for (const TDataRec& row : table.Rows) {
    Check(row.n == table.VarCount, "row n != VarCount");
    Check(row.X.size() == static_cast<std::size_t>(table.VarCount), "row X count != VarCount");
  }
  Check(table.nTi >= 0 && table.nTi <= table.TiCapacity(), "nTi outside 0..TiCapacity");
}

}  // namespace sa::fuzz

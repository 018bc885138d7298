// Fuzz target: reading an arbitrary ".sa" project file, and saving what was read.
//
// input := the bytes of the file. Whatever the reader gives must have a consistent shape,
// must survive a save: written into a new file and onto the input itself (whose foreign
// sections stay), it reads back as the same document, finite numbers rounded to the file's
// 15 digits and the others as themselves; and reading what a save wrote, then saving again,
// writes the same bytes and reads the same document.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "data/Data.h"
#include "files/FileNumbers.h"
#include "files/FileSaIo.h"

namespace {

using sa::fuzz::Check;

constexpr int kMaxSavedCount = 256;

struct TRead {
  std::unique_ptr<sa::TData> table;
  int loss = -1;
  int method = -1;
  int schedule = -1;
};

TRead Read(const std::string& path) {
  TRead r;
  r.table = sa::TFileSimAnnIo(path).ReadProject(r.loss, r.method, r.schedule);
  return r;
}

void Write(const TRead& r, const std::string& path) {
  try {
    sa::TFileSimAnnIo(path).WriteProject(*r.table, r.loss, r.method, r.schedule);
  } catch (const sa::TError& e) {
    sa::fuzz::Fail(std::string("a save failed: ") + e.what());
  }
}

// A number of the file format written and read again: every text the writer writes must
// read back, a finite number as a finite one.
double Trip(double value) {
  const std::string text = sa::FormatFileNumber(value);
  const std::optional<double> back = sa::ParseFileNumber(text);
  Check(back.has_value(), "a number written that does not read back: " + text);
  Check(std::isfinite(*back) == std::isfinite(value), "a finite number read back as none: " + text);
  return *back;
}

// A row's numbers are read by the row reader, which takes any number text: an infinity
// written into a row must come back as itself.
double RowTrip(double value) {
  return std::isinf(value) ? value : Trip(value);
}

// The document a save of t followed by a read gives, as the format defines it.
sa::TData Expected(const sa::TData& t) {
  sa::TData e(t);
  for (sa::TDataRec& row : e.Rows) {
    for (double& x : row.X) x = RowTrip(x);
    row.Y = RowTrip(row.Y);
    row.W = RowTrip(row.W);
  }
  for (double* value :
       {&e.Alpha, &e.Beta, &e.R, &e.C, &e.Sigma, &e.Etta, &e.Epsilon, &e.H, &e.Delta, &e.Gamma}) {
    *value = Trip(*value);
  }
  for (double& ti : e.Ti) ti = Trip(ti);
  // Every pair comes back in its place, also names that differ only in letter case.
  for (sa::TLastParam& p : e.LastParams) p.Value = Trip(p.Value);
  return e;
}

void CheckSame(const sa::TData& expected, const TRead& got, const TRead& from,
               const std::string& what) {
  Check(got.table != nullptr, what + ": no table");
  Check(got.loss == from.loss && got.method == from.method && got.schedule == from.schedule,
        what + ": other indexes");
  const std::string difference = sa::fuzz::TableDifference(expected, *got.table);
  Check(difference.empty(), what + ": " + difference);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sa::fuzz::InstallQuietSink();
  static const std::string input = sa::fuzz::ScratchFile("input.sa");
  static const std::string fresh = sa::fuzz::ScratchFile("fresh.sa");
  static const std::string again = sa::fuzz::ScratchFile("again.sa");

  sa::fuzz::WriteScratchFile(input, std::string_view(reinterpret_cast<const char*>(data), size));
  const TRead first = Read(input);
  if (!first.table) return 0;
  sa::fuzz::CheckTableShape(*first.table);
  Check(first.table->HasTiArray, "a project without a temperature array");
  Check(first.table->Ti.size() == static_cast<std::size_t>(first.table->nTi), "Ti is not nTi long");

  // Saving walks the same loops for 6000 temperatures as for 6; the big ones would only
  // slow the search down (the big-input tests cover the sizes).
  if (first.table->nTi > kMaxSavedCount || first.table->RowCount > kMaxSavedCount) return 0;

  const sa::TData expected = Expected(*first.table);
  sa::fuzz::RemoveScratchFile(fresh);
  Write(first, fresh);
  const TRead second = Read(fresh);
  CheckSame(expected, second, first, "saved into a new file");

  Write(first, input);
  CheckSame(expected, Read(input), first, "saved over the file it came from");

  sa::fuzz::RemoveScratchFile(again);
  Write(second, again);
  CheckSame(*second.table, Read(again), second, "saved a second time");
  Check(sa::fuzz::ReadScratchFile(again) == sa::fuzz::ReadScratchFile(fresh),
        "a second save wrote other bytes");
  return 0;
}

// Fuzz target: loading an arbitrary plain text project file, and saving what was loaded.
//
// input := the bytes of the file. Whatever the loader gives must have a consistent shape and
// must survive a save: it loads back as the same document, numbers rounded to the format's
// six digits and method parameters that no longer pass their test at their defaults; and
// loading what a save wrote, then saving and loading again, changes nothing, and a save of
// that writes the same bytes again.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "base/NumberText.h"
#include "data/Data.h"
#include "files/PlainText.h"

namespace {

using sa::fuzz::Check;

// "%lg" written and read back.
double Trip(double value) {
  double read = 0.0;
  const std::string text = sa::FormatDouble("%lg", value);
  Check(sa::ReadLeadingDouble(text, read) == text.size(), "\"%lg\" wrote what it cannot read");
  return read;
}

template <typename TTest>
double TripParameter(double value, double defaultValue, TTest passes) {
  const double read = Trip(value);
  return passes(read) ? read : defaultValue;
}

// The document a save of t followed by a load gives, as the format defines it.
sa::TData Expected(const sa::TData& t) {
  sa::TData e(t);
  for (sa::TDataRec& row : e.Rows) {
    for (double& x : row.X) x = Trip(x);
    row.Y = Trip(row.Y);
    row.W = Trip(row.W);
  }
  e.Alpha = Trip(t.Alpha);
  e.Beta = Trip(t.Beta);
  e.R = Trip(t.R);
  e.C = Trip(t.C);
  const sa::TData defaults(0, 0);
  e.Sigma = TripParameter(t.Sigma, defaults.Sigma, [](double v) { return v >= 0.0; });
  e.Etta = TripParameter(t.Etta, defaults.Etta, [](double v) { return v >= 0.0; });
  e.Epsilon = TripParameter(t.Epsilon, defaults.Epsilon, [](double v) { return v <= 0.001; });
  e.H = TripParameter(t.H, defaults.H, [](double v) { return v <= 0.001; });
  e.Delta = TripParameter(t.Delta, defaults.Delta, [](double v) { return v != 0.0; });
  e.Gamma = TripParameter(t.Gamma, defaults.Gamma, [](double v) { return v > 0.0 && v < 1.0; });
  for (double& ti : e.Ti) ti = Trip(ti);
  // A "Ti" line is taken only after a count above 0: an array of no entries is not kept.
  if (e.nTi == 0) {
    e.HasTiArray = false;
    e.Ti.clear();
  }
  return e;
}

void Save(sa::TData& table, const std::string& path) {
  try {
    sa::SavePlainTextProject(table, path);
  } catch (const sa::TError& e) {
    sa::fuzz::Fail(std::string("a save failed: ") + e.what());
  }
}

void CheckSame(const sa::TData& expected, const std::unique_ptr<sa::TData>& got,
               const std::string& what) {
  Check(got != nullptr, what + ": no table");
  const std::string difference = sa::fuzz::TableDifference(expected, *got);
  Check(difference.empty(), what + ": " + difference);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sa::fuzz::InstallQuietSink();
  static const std::string input = sa::fuzz::ScratchFile("input.txt");
  static const std::string saved = sa::fuzz::ScratchFile("saved.txt");

  sa::fuzz::WriteScratchFile(input, std::string_view(reinterpret_cast<const char*>(data), size));
  std::unique_ptr<sa::TData> first = sa::LoadPlainTextProject(input);
  if (!first) return 0;
  sa::fuzz::CheckTableShape(*first);
  Check(first->VarNames.size() == static_cast<std::size_t>(first->VarCount),
        "a loaded table without a name per variable");
  Check(!first->HasTiArray || first->Ti.size() == static_cast<std::size_t>(first->nTi),
        "Ti is not nTi long");

  const sa::TData expected = Expected(*first);
  Save(*first, saved);
  std::unique_ptr<sa::TData> second = sa::LoadPlainTextProject(saved);
  CheckSame(expected, second, "saved and loaded");

  const sa::TData secondCopy(*second);
  Save(*second, saved);
  const std::string secondBytes = sa::fuzz::ReadScratchFile(saved);
  std::unique_ptr<sa::TData> third = sa::LoadPlainTextProject(saved);
  CheckSame(secondCopy, third, "saved a second time");
  Save(*third, saved);
  Check(sa::fuzz::ReadScratchFile(saved) == secondBytes, "a third save wrote other bytes");
  return 0;
}

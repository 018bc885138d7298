// Writing the statistics file of a fit of several data sets from the sections of one set's.

#include "engine/sets/SetsStatisticsCsv.h"

#include "base/TextEncoding.h"
#include "data/Results.h"
#include "engine/sets/SetsStatistics.h"

namespace sa {

// Sections go straight into the text as they are formed, while notes collect in a separate list,
// because the notes come last and every part above can still add to them.
std::string SetsStatisticsCsv(const TSetsFitSummary& summary, const std::vector<std::string>& notes) {
  // A byte order mark counts only as the very first bytes, so nothing may be put in front of it.
  std::string out(Utf8ByteOrderMark);
  std::vector<std::string> allNotes = notes;
  for (const TSetFit& set : summary.Sets) {
    const std::string name = "Data set " + set.Name;
    out += ParametersCsvSection(set.Statistics, name + ": parameters") + "\r\n";
    out += FiguresCsvSection(SetFitFigures(summary, set), &set.Statistics, name + ": goodness of fit") +
           "\r\n";
    for (const std::string& note : StatisticsNotes(set.Statistics)) allNotes.push_back(name + ": " + note);
  }
  if (summary.Global) {
    const TFitStatistics& global = *summary.Global;
    // With no shared parameters the global statistics hold an empty parameter list, so the section
    // is left out.
    if (!summary.Shared.empty()) out += ParametersCsvSection(global, "Shared parameters") + "\r\n";
    out += FiguresCsvSection(FitFigures(global), &global, "Goodness of fit") + "\r\n";
    for (std::string& note : StatisticsNotes(global)) allNotes.push_back(std::move(note));
  }
  if (summary.Comparison) {
    const TSetsComparison& c = *summary.Comparison;
    if (c.Ok()) {
      // The verdict row precedes the blank line, which keeps it inside the comparison's section.
      out += FiguresCsvSection(SharingFigures(c), nullptr, "Comparison of shared and separate values") +
             CsvLine({"Verdict", c.Verdict}) + "\r\n";
    } else {
      allNotes.push_back(c.Refusal);
    }
  }
  out += "Notes\r\n";
  for (const std::string& note : allNotes) out += CsvLine({note});
  return out;
}

}  // namespace sa

// The plain text project file. Its numbers are read the way scanf's "%lg" and "%d" read
// them (leading white space skipped, the longest number at the front taken), since the
// format has always been defined by those conversions.

#include "files/PlainText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/AsciiCase.h"
#include "base/Messages.h"
#include "base/NumberText.h"
#include "files/CommaText.h"
#include "files/FileText.h"
#include "files/LineBreaks.h"

namespace sa {
namespace {

// A "Ti" line makes an array of the count of "nTi0"; a count far beyond the few dozen
// parameters a model can have is a damaged file, not an array to allocate.
constexpr int kMaxTemperatures = 1 << 16;

// The white space of scanf: blank, TAB, LF, VT, FF, CR.
void SkipSpace(std::string_view& text) {
  while (!text.empty() && (text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r'))) {
    text.remove_prefix(1);
  }
}

// " %lg": the next number of text, which is moved past it; false when none is there.
bool ScanDouble(std::string_view& text, double& value) {
  SkipSpace(text);
  // A number holds no white space; handing over only the word keeps a long line of
  // temperatures from being copied once per number.
  const std::size_t wordEnd = text.find_first_of(" \t\n\v\f\r");
  const std::size_t taken = ReadLeadingDouble(text.substr(0, wordEnd), value);
  text.remove_prefix(taken);
  return taken > 0;
}

// "%d"; an integer beyond the range of int counts as none.
bool ScanInt(std::string_view text, int& value) {
  SkipSpace(text);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return false;
  }
  const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), value);
  return r.ec == std::errc() && r.ptr != text.data();
}

std::string G(double value) {
  return FormatDouble("%lg", value);
}

// A data value the row reader gives back: printf writes an infinity as "inf", which holds no
// number character, so the row would be read with its columns shifted or not at all; a text
// beyond the double range reads as the infinity again.
std::string RowNumber(double value) {
  if (std::isinf(value)) return value < 0 ? "-1e+999" : "1e+999";
  return G(value);
}

// The settings a plain text project keeps at a place, in table order.
std::vector<const TSettingRow*> PlainTextSettings(TPlainTextPlace place) {
  std::vector<const TSettingRow*> rows;
  for (const TSettingRow& row : SettingTable) {
    if (row.TableField != nullptr && row.PlainText == place) rows.push_back(&row);
  }
  return rows;
}

// Stores the number of value as the setting of row when it passes the row's test.
void ScanSetting(std::string_view value, const TSettingRow& row, TSettingValues* to) {
  double read = 0.0;
  if (to != nullptr && ScanDouble(value, read) && row.Accepts(read)) {
    (*to)[static_cast<std::size_t>(row.Id)] = read;
  }
}

void ReadFileText(const std::string& fileName, std::string& text,
                  TWorkProgress* progress = nullptr) {
  if (!ReadTextFile(fileName, text, progress)) throw TError("Cannot open file " + fileName);
}

// The column count of a file's lines, read with throw-away destinations. lines keeps only
// the data lines, trimmed; header (when given) receives the header lines.
std::optional<TColumnCount> CheckLines(std::vector<std::string>& lines,
                                       std::vector<std::string>* header,
                                       TWorkProgress* progress = nullptr) {
  std::string model;
  std::string lossFormula;
  TSettingValues settings{};
  std::vector<std::string> names;
  TPlainTextHeader to;
  to.Model = &model;
  to.LossFormula = &lossFormula;
  to.Settings = &settings;
  to.VarNames = &names;
  bool dataLineSeen = false;
  to.DataLineSeen = &dataLineSeen;
  to.HeaderLines = header;
  if (!ReadPlainTextHeader(lines, to)) return std::nullopt;
  // Nothing after "Data=" is what a table of no rows saves; a file that ends before its
  // "Data=" line is cut short and stays an error of the column count.
  if (dataLineSeen && lines.empty()) return TColumnCount{0, static_cast<int>(names.size())};
  return CountDataColumns(lines, true, progress);
}

}  // namespace

std::string PlainTextSetsRefusal(int setCount) {
  return "The plain text format keeps one data set; this table has " + std::to_string(setCount) +
         ": save it as a .sa project";
}

bool SavePlainTextProject(TData& table, const std::string& fileName, TWorkProgress* progress) {
  // The format has no place for a row's set: a save would merge the sets into one.
  if (SetCount(table) > 1) throw TError(PlainTextSetsRefusal(SetCount(table)));
  const std::string lossFormula = RemoveLineBreaks(table.LossFormula);
  const auto write = [&](const TTextPut& put) {
    std::string out;
    const auto line = [&out](const std::string& text) {
      out += text;
      out += "\r\n";
    };
    line("Formel=" + EscapeLineBreaks(table.Formula));
    line("LossFunc=" + lossFormula);
    std::string init;
    for (const TSettingRow* row : PlainTextSettings(TPlainTextPlace::InitLine)) {
      init += (init.empty() ? "" : " ") + G(table.*row->TableField);
    }
    line("Init=" + init);
    line("Vars=" + ToCommaText(table.VarNames));
    for (const TSettingRow* row : PlainTextSettings(TPlainTextPlace::OwnLine)) {
      line(std::string(row->Name) + "=" + G(table.*row->TableField));
    }
    line("nTi0=" + std::to_string(table.nTi));
    // The temperatures line and the separator share one line break, so a table without an
    // array leaves an empty line before "Data=".
    if (table.HasTiArray || !table.Ti.empty()) {
      out += "Ti=";
      const std::size_t entries =
          std::min(static_cast<std::size_t>(std::max(table.nTi, 0)), table.Ti.size());
      for (std::size_t i = 0; i < entries; ++i) out += G(table.Ti[i]) + " ";
    }
    out += "\r\n";
    line("Data=");
    put(out);
    // The rows go from the table straight into the file, one line at a time.
    if (progress != nullptr) progress->Stage(0.0, 1.0);
    for (std::size_t i = 0; i < table.Rows.size(); ++i) {
      ReportProgress(progress, i, table.Rows.size());
      const TDataRec& row = table.Rows[i];
      out.clear();
      for (double x : row.X) out += RowNumber(x) + "\t";
      line(RowNumber(row.Y) + "\t" + RowNumber(row.W));
      put(out);
    }
  };
  try {
    if (!SaveFileSafely(fileName, write)) throw TError("Error by creation File");
  } catch (const TWorkCancelled&) {
    return false;
  }
  table.LossFormula = lossFormula;
  return true;
}

bool ReadPlainTextHeader(std::vector<std::string>& lines, const TPlainTextHeader& to) {
  if (to.VarNames != nullptr) to.VarNames->clear();
  if (to.LossFormula != nullptr) *to.LossFormula = "Obs_Pred";
  int tiCount = to.TiCount != nullptr ? *to.TiCount : 0;

  std::size_t done = 0;
  int failedLine = 0;
  while (done < lines.size()) {
    const std::string_view line = lines[done];
    const int lineNumber = static_cast<int>(done) + 1;
    if (line.empty()) {
      ++done;
      continue;
    }
    // line := key "=" value; the key is taken as written, blanks included.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) {
      failedLine = lineNumber;
      break;
    }
    const std::string_view key = line.substr(0, eq);
    std::string_view value = line.substr(eq + 1);

    if (EqualsIgnoringCase(key, "Data")) {
      if (to.DataLineSeen != nullptr) *to.DataLineSeen = true;
      ++done;
      break;
    }
    if (EqualsIgnoringCase(key, "Formel")) {
      if (to.Model != nullptr) *to.Model = UnescapeLineBreaks(value);
    } else if (EqualsIgnoringCase(key, "Init")) {
      int read = 0;
      for (const TSettingRow* row : PlainTextSettings(TPlainTextPlace::InitLine)) {
        double number = 0.0;
        if (!ScanDouble(value, number)) break;
        if (to.Settings != nullptr) (*to.Settings)[static_cast<std::size_t>(row->Id)] = number;
        ++read;
      }
      if (read < 3) {
        failedLine = lineNumber;
        break;
      }
    } else if (EqualsIgnoringCase(key, "LossFunc")) {
      if (to.LossFormula != nullptr) *to.LossFormula = std::string(value);
    } else if (EqualsIgnoringCase(key, "Vars")) {
      if (to.VarNames != nullptr) *to.VarNames = FromCommaText(value);
    } else if (EqualsIgnoringCase(key, "nTi0")) {
      if (!ScanInt(value, tiCount)) tiCount = 0;
      if (to.Ti != nullptr && tiCount > kMaxTemperatures) {
        failedLine = lineNumber;
        break;
      }
      if (to.TiCount != nullptr) *to.TiCount = tiCount;
    } else if (EqualsIgnoringCase(key, "Ti")) {
      if (to.Ti != nullptr && tiCount > 0) {
        std::vector<double> temperatures(static_cast<std::size_t>(tiCount), 1.0);
        for (double& t : temperatures) {
          if (!ScanDouble(value, t)) break;
        }
        *to.Ti = std::move(temperatures);
      }
    } else {
      for (const TSettingRow* row : PlainTextSettings(TPlainTextPlace::OwnLine)) {
        if (EqualsIgnoringCase(key, row->Name)) ScanSetting(value, *row, to.Settings);
      }
    }
    ++done;
  }

  const auto headerEnd = lines.begin() + static_cast<std::ptrdiff_t>(done);
  if (to.HeaderLines != nullptr) {
    to.HeaderLines->assign(std::make_move_iterator(lines.begin()),
                           std::make_move_iterator(headerEnd));
  }
  lines.erase(lines.begin(), headerEnd);
  if (failedLine != 0) {
    ShowError("Error at Line " + std::to_string(failedLine));
    return false;
  }
  if (to.VarNames != nullptr && to.VarNames->empty()) to.VarNames->push_back("x");
  return true;
}

std::optional<TColumnCount> CheckPlainTextFile(const std::string& fileName) {
  std::string text;
  ReadFileText(fileName, text);
  std::vector<std::string> lines = SplitLines(text);
  return CheckLines(lines, nullptr);
}

std::unique_ptr<TData> LoadPlainTextProject(const std::string& fileName, TWorkProgress* progress) {
  try {
    // One reading of the file serves both passes, so they see the same lines. The first
    // leaves the data lines in place and hands over the header lines for the second, so the
    // file's text is held once as its lines and once as the table, never more.
    std::vector<std::string> lines;
    // Shares of the whole reading, by the time each part takes on a big file.
    {
      std::string text;
      if (progress != nullptr) progress->Stage(0.0, 0.1);
      ReadFileText(fileName, text, progress);
      lines = SplitLines(text);
    }
    std::vector<std::string> header;
    if (progress != nullptr) progress->Stage(0.1, 0.4);
    const std::optional<TColumnCount> counts = CheckLines(lines, &header, progress);
    if (!counts) return nullptr;

    std::string model;
    std::string lossFormula;
    TSettingValues settings = DefaultSettingValues();
    std::vector<std::string> names;
    int tiCount = 0;
    std::optional<std::vector<double>> ti;
    const TPlainTextHeader to{&model, &lossFormula, &settings, &names, &tiCount, &ti};
    if (!ReadPlainTextHeader(header, to)) return nullptr;

    // Each line is read once; handing it over frees its text as its row is made.
    if (progress != nullptr) progress->Stage(0.4, 1.0);
    std::unique_ptr<TData> table = ParseDataRows(
        [&lines](int i) {
          const auto index = static_cast<std::size_t>(i);
          return index < lines.size() ? std::move(lines[index]) : std::string();
        },
        counts->rowCount, counts->varCount, progress);
    lines = {};
    if (!table) return nullptr;

    for (const TSettingRow& row : SettingTable) {
      if (row.TableField != nullptr && row.PlainText != TPlainTextPlace::NotKept) {
        (*table).*row.TableField = settings[static_cast<std::size_t>(row.Id)];
      }
    }
    if (ti) {
      // A later "nTi0" line may have changed the count after the array was read; the
      // array follows the count, so nTi and its length agree.
      ti->resize(static_cast<std::size_t>(std::max(tiCount, 0)), 1.0);
      table->Ti = std::move(*ti);
      table->nTi = table->TiCapacity();
      table->HasTiArray = true;
    }
    table->Formula = std::move(model);
    table->LossFormula = std::move(lossFormula);
    table->VarNames = std::move(names);
    table->EnsureVarNames();
    return table;
  } catch (const TError& e) {
    ShowException(e.what());
    return nullptr;
  } catch (const TWorkCancelled&) {
    return nullptr;
  }
}

}  // namespace sa

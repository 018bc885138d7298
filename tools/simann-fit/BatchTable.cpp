// Streaming the batch table: the format and the columns come from the file's first 64 KiB
// through the import's own detection; then every line is split in place (cells as views
// into the line, a quoted cell unescaped into scratch space), so no record is kept once its
// numbers are taken.

#include "BatchTable.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "CommandLine.h"
#include "base/Messages.h"

namespace sa::cli {

namespace {

constexpr std::size_t kSampleBytes = 64 * 1024;
constexpr std::size_t kReadBytes = 1 << 20;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// CellNumber's reading without its copy of the cell, for the common case of '.' as the
// decimal mark: a decimal number (an optional sign, digits with a point, an exponent) read by
// from_chars, which rounds as strtod does; any other text goes to CellNumber itself.
std::optional<double> Number(std::string_view cell, char mark) {
  const std::string_view text = Trim(cell);
  if (mark == '.' && !text.empty()) {
    std::string_view digits = text;
    if (digits.front() == '+') digits.remove_prefix(1);
    const char first = digits.empty() ? '\0' : digits.front();
    const char second = digits.size() > 1 ? digits[1] : '\0';
    const bool plain = (first >= '0' && first <= '9') || first == '.' ||
                       (first == '-' && ((second >= '0' && second <= '9') || second == '.'));
    if (plain && !(text.front() == '+' && first == '-')) {
      double value = 0.0;
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (error == std::errc() && end == digits.data() + digits.size() && std::isfinite(value)) {
        return value;
      }
    }
  }
  return CellNumber(cell, mark);
}

std::string ColumnList(const TTextTable& table) {
  std::string list;
  for (int c = 0; c < table.ColumnCount; ++c) {
    if (!list.empty()) list += ", ";
    const auto i = static_cast<std::size_t>(c);
    list += i < table.Header.size() && !table.Header[i].empty() ? "'" + table.Header[i] + "'"
                                                                 : std::to_string(c + 1);
  }
  return list;
}

}  // namespace

struct TBatchTable::TImpl {
  std::FILE* File = nullptr;
  std::string FileName;
  TTableFormat Format;
  std::string Buffer;  // bytes read and not yet taken as lines
  std::size_t Pos = 0;
  bool Eof = false;
  int Line = 0;  // of the last line read, 1-based
  std::string Scratch;  // the unescaped text of the quoted cells of the present line
  std::vector<std::string_view> Cells;
  std::vector<std::size_t> QuotedAt;  // cells whose text lies in Scratch: (offset, length)

  ~TImpl() {
    if (File != nullptr) std::fclose(File);
  }

  void Rewind() {
    std::rewind(File);
    Buffer.clear();
    Pos = 0;
    Eof = false;
    Line = 0;
  }

  // The next physical line without its break; false at the end of the file.
  bool ReadLine(std::string_view& line) {
    for (;;) {
      // The line ends at the first '\n' or '\r': memchr finds the '\n' a vector at a time,
      // and a '\r' can only come before it, within the line.
      std::size_t end = std::string::npos;
      const char* begin = Buffer.data() + Pos;
      if (const void* nl = std::memchr(begin, '\n', Buffer.size() - Pos)) {
        end = static_cast<std::size_t>(static_cast<const char*>(nl) - Buffer.data());
      }
      const std::size_t scanned = (end == std::string::npos ? Buffer.size() : end) - Pos;
      if (const void* cr = std::memchr(begin, '\r', scanned)) {
        end = static_cast<std::size_t>(static_cast<const char*>(cr) - Buffer.data());
      }
      if (end != std::string::npos && (Buffer[end] == '\n' || end + 1 < Buffer.size() || Eof)) {
        line = std::string_view(Buffer).substr(Pos, end - Pos);
        Pos = end + 1;
        if (Buffer[end] == '\r' && Pos < Buffer.size() && Buffer[Pos] == '\n') ++Pos;
        ++Line;
        return true;
      }
      if (Eof) {
        if (Pos >= Buffer.size()) return false;
        line = std::string_view(Buffer).substr(Pos);
        Pos = Buffer.size();
        ++Line;
        return true;
      }
      Buffer.erase(0, Pos);
      Pos = 0;
      const std::size_t had = Buffer.size();
      Buffer.resize(had + kReadBytes);
      const std::size_t got = std::fread(Buffer.data() + had, 1, kReadBytes, File);
      Buffer.resize(had + got);
      if (got < kReadBytes) {
        if (std::ferror(File)) throw TError(FileName + ": " + std::strerror(errno));
        Eof = true;
      }
      if (Line == 0 && had == 0 && Buffer.compare(0, 3, "\xEF\xBB\xBF") == 0) Pos = 3;
    }
  }

  // Splits line into Cells by the format, up to the cell of index lastCell at least (the
  // rest of the line is split only when it holds a quote); false for a line that holds no
  // record (a comment or a blank line).
  bool Split(std::string_view line, std::size_t lastCell = std::string::npos) {
    const std::string_view whole = line;
    bool cut = false;
    Cells.clear();
    Scratch.clear();
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == '#') return false;
    std::vector<std::pair<std::size_t, std::size_t>> quoted;
    std::size_t i = 0;
    const bool blanks = Format.Separator == TSeparator::Blanks;
    const char separator = SeparatorChar(Format.Separator);
    if (blanks) line = trimmed;
    for (;;) {
      while (i < line.size() && IsBlank(line[i]) && !(blanks ? false : line[i] == separator)) ++i;
      std::string_view cell;
      if (i < line.size() && line[i] == '"') {
        const std::size_t start = Scratch.size();
        ++i;
        bool closed = false;
        while (i < line.size()) {
          if (line[i] == '"') {
            if (i + 1 < line.size() && line[i + 1] == '"') {
              Scratch += '"';
              i += 2;
              continue;
            }
            ++i;
            closed = true;
            break;
          }
          Scratch += line[i++];
        }
        if (!closed) {
          throw TError(FileName + ", line " + std::to_string(Line) +
                       ": a quoted cell goes on past the line's end; batch reads one record per "
                       "line (simann-fit import reads such tables)");
        }
        quoted.emplace_back(Cells.size(), start);
        Cells.emplace_back();  // filled below, once Scratch no longer moves
        Scratch += '\0';
        while (i < line.size() && (blanks ? !IsBlank(line[i]) : line[i] != separator)) ++i;
      } else {
        const std::size_t start = i;
        while (i < line.size() && (blanks ? !IsBlank(line[i]) : line[i] != separator)) ++i;
        cell = Trim(line.substr(start, i - start));
        Cells.push_back(cell);
      }
      if (i >= line.size()) break;
      // A quoted cell further on is still split, so that one that runs past the line's end
      // is refused by this pass already.
      if (Cells.size() > lastCell && line.find('"', i) == std::string_view::npos) {
        cut = true;
        break;
      }
      ++i;  // the separator
      if (blanks) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        if (i >= line.size()) break;
      }
    }
    for (const auto& [cell, start] : quoted) {
      Cells[cell] = std::string_view(Scratch.c_str() + start);
    }
    if (std::any_of(Cells.begin(), Cells.end(), [](std::string_view c) { return !c.empty(); })) {
      return true;
    }
    // Only the cells not split can tell whether the line holds a record.
    return cut && Split(whole);
  }

  // The next record's cells (those up to lastCell at least), the header and the skipped
  // lines passed over.
  bool NextRecord(std::size_t lastCell = std::string::npos) {
    std::string_view line;
    while (ReadLine(line)) {
      if (Line <= Format.SkipLines) continue;
      if (!Split(line, lastCell)) continue;
      if (Format.HasHeader && !HeaderSeen) {
        HeaderSeen = true;
        continue;
      }
      return true;
    }
    return false;
  }
  bool HeaderSeen = false;

  std::string_view Cell(int column) const {
    const auto c = static_cast<std::size_t>(column);
    return c < Cells.size() ? Cells[c] : std::string_view();
  }
};

TBatchTable::TBatchTable(const std::string& fileName, const TBatchColumnChoice& choice)
    : impl_(std::make_unique<TImpl>()) {
  TImpl& f = *impl_;
  f.FileName = fileName;
  f.File = std::fopen(fileName.c_str(), "rb");
  if (f.File == nullptr) throw TError(fileName + ": " + std::strerror(errno));
  std::string sample(kSampleBytes, '\0');
  sample.resize(std::fread(sample.data(), 1, kSampleBytes, f.File));
  if (sample.compare(0, 2, "\xFF\xFE") == 0 || sample.compare(0, 2, "\xFE\xFF") == 0) {
    throw TError(fileName + " is UTF-16 text; batch reads UTF-8 (simann-fit import reads UTF-16)");
  }
  if (sample.compare(0, 3, "\xEF\xBB\xBF") == 0) sample.erase(0, 3);
  if (sample.size() == kSampleBytes) {
    const std::size_t lastBreak = sample.find_last_of("\r\n");
    if (lastBreak != std::string::npos) sample.resize(lastBreak + 1);
  }
  format_ = DetectTableFormat(sample);
  f.Format = format_;
  const TTextTable head = SplitTable(sample, format_);
  if (head.Records.empty()) throw TError(fileName + ": the table has no rows of data");

  auto column = [&](const std::string& name, const char* option) {
    const std::optional<int> c = FindColumn(head, name);
    if (!c) throw TUsageError(std::string(option) + ": no column '" + name + "' (the columns are " + ColumnList(head) + ")");
    return *c;
  };
  if (choice.Group.empty()) throw TUsageError("--group names the column whose values tell the curves apart");
  columns_.Group = column(choice.Group, "--group");
  if (choice.W) columns_.W = column(*choice.W, "--w");
  // Columns of numbers: those whose cell in most of the first records is a number.
  std::vector<int> numeric;
  for (int c = 0; c < head.ColumnCount; ++c) {
    std::size_t numbers = 0;
    for (std::size_t r = 0; r < head.Records.size(); ++r) {
      if (head.Cell(r, c).Kind == TCellKind::Number) ++numbers;
    }
    if (2 * numbers > head.Records.size()) numeric.push_back(c);
  }
  auto taken = [&](int c) {
    return c == columns_.Group || c == columns_.W || c == columns_.Y ||
           std::find(columns_.X.begin(), columns_.X.end(), c) != columns_.X.end();
  };
  auto take = [&](int c, const std::string& name) {
    if (taken(c)) throw TUsageError("column '" + name + "' is chosen twice");
    return c;
  };
  if (choice.Y) {
    columns_.Y = take(column(*choice.Y, "--y"), *choice.Y);
  }
  for (const std::string& x : choice.X) columns_.X.push_back(take(column(x, "--x"), x));
  if (!choice.Y) {
    for (auto it = numeric.rbegin(); it != numeric.rend(); ++it) {
      if (!taken(*it)) {
        columns_.Y = *it;
        break;
      }
    }
    if (columns_.Y < 0) throw TUsageError("no column of numbers is left for the observed value: give --y");
  }
  if (choice.X.empty()) {
    for (int c : numeric) {
      if (!taken(c)) columns_.X.push_back(c);
    }
  }
  std::vector<std::string> texts;
  for (int c : columns_.X) {
    const auto i = static_cast<std::size_t>(c);
    texts.push_back(i < head.Header.size() ? head.Header[i] : std::string());
  }
  std::vector<TNameChange> changes;
  columns_.VariableNames = MakeVariableNames(texts, changes);
}

void TBatchTable::ListGroups() {
  TImpl& f = *impl_;
  // The first pass: the groups in order of first appearance, and whether they are sorted.
  f.Rewind();
  std::unordered_map<std::string, int> seen;
  std::string last;
  bool first = true;
  while (f.NextRecord(static_cast<std::size_t>(columns_.Group))) {
    const std::string_view key = f.Cell(columns_.Group);
    if (!first && key == last) continue;
    first = false;
    last.assign(key);
    const auto [it, fresh] = seen.emplace(last, static_cast<int>(keys_.size()));
    if (fresh) {
      keys_.push_back(last);
    } else {
      sorted_ = false;
    }
  }
  if (keys_.empty()) throw TError(f.FileName + ": the table has no rows of data");
  f.Rewind();
  f.HeaderSeen = false;
}

TBatchTable::~TBatchTable() = default;

namespace {

void AddRow(const TBatchColumns& columns, char mark, int line,
            const std::vector<std::string_view>& cells, TBatchGroup& group) {
  auto number = [&](int column) {
    const auto c = static_cast<std::size_t>(column);
    const std::string_view cell = c < cells.size() ? cells[c] : std::string_view();
    if (const std::optional<double> v = Number(cell, mark)) return *v;
    if (group.Problem.empty()) {
      TCellProblem problem;
      problem.Line = line;
      problem.Column = column + 1;
      problem.Fault = cell.empty() ? TCellFault::Empty : TCellFault::NotANumber;
      problem.Text = std::string(cell.substr(0, 40));
      group.Problem = ProblemText(problem);
    }
    return 0.0;
  };
  for (std::size_t v = 0; v < columns.X.size(); ++v) group.X[v].push_back(number(columns.X[v]));
  group.Y.push_back(number(columns.Y));
  if (columns.W >= 0) group.W.push_back(number(columns.W));
}

// rows: room to keep, so that a group the size of the one before takes one allocation per
// column instead of one per doubling.
void StartGroup(const TBatchColumns& columns, const std::string& key, int index,
                TBatchGroup& group, std::size_t rows = 0) {
  group.Key = key;
  group.Index = index;
  group.X.assign(columns.X.size(), {});
  for (std::vector<double>& x : group.X) x.reserve(rows);
  group.Y.clear();
  group.Y.reserve(rows);
  group.W.clear();
  if (columns.W >= 0) group.W.reserve(rows);
  group.Problem.clear();
}

}  // namespace

bool TBatchTable::Next(TBatchGroup& group) {
  TImpl& f = *impl_;
  if (!sorted_) {
    // Every group's rows at once, then handed out in order.
    if (!unsortedRead_) {
      unsortedRead_ = true;
      groups_.resize(keys_.size());
      std::unordered_map<std::string, int> index;
      for (std::size_t g = 0; g < keys_.size(); ++g) {
        index.emplace(keys_[g], static_cast<int>(g));
        StartGroup(columns_, keys_[g], static_cast<int>(g), groups_[g]);
      }
      while (f.NextRecord()) {
        const int g = index.at(std::string(f.Cell(columns_.Group)));
        AddRow(columns_, format_.DecimalMark, f.Line, f.Cells, groups_[static_cast<std::size_t>(g)]);
      }
    }
    if (next_ >= static_cast<int>(groups_.size())) return false;
    group = std::move(groups_[static_cast<std::size_t>(next_)]);
    groups_[static_cast<std::size_t>(next_++)] = {};
    return true;
  }
  if (next_ >= static_cast<int>(keys_.size())) return false;
  StartGroup(columns_, keys_[static_cast<std::size_t>(next_)], next_, group, lastRows_);
  if (pendingRow_) {
    AddRow(columns_, format_.DecimalMark, f.Line, f.Cells, group);
    pendingRow_ = false;
  }
  while (f.NextRecord()) {
    if (f.Cell(columns_.Group) != group.Key) {
      pendingRow_ = true;  // the first row of the next group, still in f.Cells
      break;
    }
    AddRow(columns_, format_.DecimalMark, f.Line, f.Cells, group);
  }
  lastRows_ = group.Y.size();
  ++next_;
  return true;
}

}  // namespace sa::cli

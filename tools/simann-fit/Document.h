// A project as the document window holds it after Open: the table, the three indexes as
// read and as a run uses them, and the annealing start block.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "data/Data.h"
#include "engine/settings/RunSettings.h"
#include "files/ProjectFile.h"

namespace sa::cli {

struct TDocument {
  std::string FileName;
  bool IsProjectFile = false;  // ".sa"; otherwise plain text, whose indexes are 0
  std::unique_ptr<TData> Table;
  TProjectIndexes ReadIndexes;  // as the file gives them
  // ReadIndexes with each index outside its list replaced by 0, as the window's lists
  // take them.
  TProjectIndexes RunIndexes;
  TAnnealStart AnnealStart;  // from the table's Alpha, Beta, R, C
};

// Reads fileName with the reader its extension picks. A name that is no regular file (after
// following links: missing, a folder, a pipe, a device) is refused at once with "Cannot open
// file <name>" (the window's reader would open a missing ".sa" as an empty project, which a
// command line should not mistake for data).
// Nothing after the message was shown.
std::optional<TDocument> LoadDocument(const std::string& fileName);

// Writes table to fileName in the format its extension picks, with the indexes for ".sa".
// False after the writer's message was shown.
bool SaveDocument(TData& table, const std::string& fileName, const TProjectIndexes& indexes);

// An index from a file as the window's list takes it: itself when within 0..count-1, else 0.
int ListIndex(int index, int count);

}  // namespace sa::cli

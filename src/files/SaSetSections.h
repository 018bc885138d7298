// The data sets of a ".sa" project: the sections that keep the set names, each row's set,
// the fit mode, the shared parameters and the per-set start values and limits.
#pragma once

#include <string>
#include <string_view>

#include "data/Data.h"
#include "files/Ini.h"

namespace sa {

// Whether name (letter case ignored) is one of the sections below, which a save writes anew.
bool IsSetSection(std::string_view name);

// The value of a limit entry, "fixed,lower,upper": fixed 1 or 0, an empty bound for none
// (k=0,0, is k >= 0). [Parameter Limits] and [Set Parameter Limits] both write it.
std::string LimitFileValue(const TParamLimit& limit);

// Writes the sections when the table holds anything of its sets: set names, per-set values,
// shared parameters or the global mode. A table of one set with none of them writes nothing,
// so its file is the file of a program without sets.
void WriteSetSections(TIniFile& ini, const TData& table);

// Reads the sections into a table whose rows are read (every row's Set 0 before). False for
// damaged sections, which the caller reports as "Invalid Data": a set count outside
// 1..MaxSetCount or a set's name missing, refused or given twice; a row entry that names no
// row, is out of order or names no set; a per-set key that names no set or a value that is
// no number, limit or mode. A file without them reads as one set, as every older file.
bool ReadSetSections(const TIniFile& ini, TData& table);

}  // namespace sa

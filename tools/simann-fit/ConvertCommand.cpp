// "convert": read a project and write it through the writer that the output name picks,
// as the window's Save As would, without touching its content.

#include <cstdio>

#include "CommandLine.h"
#include "Commands.h"
#include "Document.h"
#include "HelpText.h"

namespace sa::cli {

int ConvertCommand(std::vector<std::string> args) {
  std::vector<std::string> files;
  try {
    TArgCursor cursor(std::move(args));
    while (!cursor.AtEnd()) {
      if (cursor.NextIsOption()) {
        if (cursor.Flag("--help") || cursor.Flag("-h")) {
          std::fputs(ConvertHelp(), stdout);
          return ExitSuccess;
        }
        throw TUsageError("unknown option '" + cursor.Take() + "'");
      }
      if (!cursor.AtEnd()) files.push_back(cursor.Take());
    }
    if (files.size() != 2) throw TUsageError("expected IN and OUT");
  } catch (const TUsageError& e) {
    return ReportUsageError("convert", e.what());
  }

  std::optional<TDocument> doc = LoadDocument(files[0]);
  if (!doc) return ExitFileError;
  // The indexes as read, also those outside their lists: the document is not opened in a
  // window, so nothing has fallen back to 0.
  if (!SaveDocument(*doc->Table, files[1], doc->ReadIndexes)) return ExitFileError;
  return ExitSuccess;
}

}  // namespace sa::cli

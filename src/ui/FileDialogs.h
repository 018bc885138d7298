// The program's file dialogs behind one seam, so that tests answer them instead of a user:
// what a dialog is asked to show, and the file name it gives back.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace sa {

struct TFileDialogRequest {
  enum class TMode { Open, Save };
  TMode Mode = TMode::Open;
  QString Title;
  // Name filters in Qt's form, "Simulated Annealing (*.sa)"; the first one is selected.
  QStringList Filters;
  QString Directory;  // where the dialog starts; empty: the current directory
  QString FileName;   // the proposed name (its directory part is ignored when Directory is set)
  // Appended, with a point, to a name chosen without an extension (save only).
  QString DefaultSuffix;
  // Save only: ask before an existing file is replaced.
  bool ConfirmOverwrite = true;
  // When set, receives the index in Filters of the filter chosen in the dialog.
  int* SelectedFilter = nullptr;
};

// Shows the dialog; the chosen file's full path, or nullopt when the user cancelled.
using TFileDialogRunner =
    std::function<std::optional<QString>(QWidget* parent, const TFileDialogRequest& request)>;

std::optional<QString> RunFileDialog(QWidget* parent, const TFileDialogRequest& request);

// For a file a command writes besides the one the dialog asked about: true when fileName
// does not exist or the user answered Yes to replacing it.
bool ConfirmReplace(const QString& fileName);

// Replaces the program's dialogs by runner for as long as the guard lives (tests).
class TScopedFileDialogs {
 public:
  explicit TScopedFileDialogs(TFileDialogRunner runner);
  ~TScopedFileDialogs();
  TScopedFileDialogs(const TScopedFileDialogs&) = delete;
  TScopedFileDialogs& operator=(const TScopedFileDialogs&) = delete;

 private:
  TFileDialogRunner previous_;
};

}  // namespace sa

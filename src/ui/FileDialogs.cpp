// The real file dialogs, and the replaceable runner that every file command goes through.

#include "ui/FileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <utility>

#include "base/Messages.h"

namespace sa {
namespace {

std::optional<QString> RunQtFileDialog(QWidget* parent, const TFileDialogRequest& request) {
  const bool save = request.Mode == TFileDialogRequest::TMode::Save;
  QFileDialog dialog(parent, request.Title);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setNameFilters(request.Filters);
  if (!request.Filters.isEmpty()) dialog.selectNameFilter(request.Filters.front());
  if (save) {
    dialog.setDefaultSuffix(request.DefaultSuffix);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.ConfirmOverwrite);
  }
  const QFileInfo proposed(request.FileName);
  // Directory wins over the folder in FileName; with neither, as for a bare "data.txt", the dialog
  // keeps its own starting folder.
  if (!request.Directory.isEmpty()) {
    dialog.setDirectory(request.Directory);
  } else if (proposed.isAbsolute()) {
    dialog.setDirectory(proposed.absolutePath());
  }
  if (!request.FileName.isEmpty()) dialog.selectFile(proposed.fileName());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  // Written only after a file was accepted, so a cancelled dialog leaves the caller's value alone;
  // it becomes -1 if the filter's text is not found in Filters.
  if (request.SelectedFilter)
    *request.SelectedFilter =
        static_cast<int>(request.Filters.indexOf(dialog.selectedNameFilter()));
  return chosen.front();
}

TFileDialogRunner& CurrentRunner() {
  // Shared by all callers and built on first use, so a guard made before any dialog still finds
  // the Qt runner to put back.
  static TFileDialogRunner runner = RunQtFileDialog;
  return runner;
}

}  // namespace

std::optional<QString> RunFileDialog(QWidget* parent, const TFileDialogRequest& request) {
  return CurrentRunner()(parent, request);
}

// The exchange keeps the runner in force until now, which may be another guard's, so guards nest.
// They must end in reverse order, or a runner already retired comes back.
TScopedFileDialogs::TScopedFileDialogs(TFileDialogRunner runner)
    : previous_(std::exchange(CurrentRunner(), std::move(runner))) {}

TScopedFileDialogs::~TScopedFileDialogs() {
  CurrentRunner() = std::move(previous_);
}

bool ConfirmReplace(const QString& fileName) {
  // A missing file gives true at once, without a question.
  return !QFileInfo::exists(fileName) ||
         AskUser(fileName.toStdString() + " already exists.\nDo you want to replace it?",
                 TAskButtons::YesNo) == TAnswer::Yes;
}

}  // namespace sa

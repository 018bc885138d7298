// The main window: the frame that holds the document windows, with the menu bar, the
// toolbar, the "Reopen" list of recent files, the Enter direction of the grids and help.
#pragma once

#include <QIcon>
#include <QKeySequence>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <array>
#include <memory>

class QAction;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QMdiArea;
class QMenu;
class QShowEvent;
class QToolBar;

namespace sa {

class TFormData;
class TOptionsClass;

// The open dialog's filters, the first one selected.
inline constexpr std::array<const char*, 3> OpenDataFilters = {
    "Simulated Annealing (*.sa)", "Text Files (*.txt)", "All Files (*)"};

class TFormMain : public QMainWindow {
  Q_OBJECT
 public:
  static constexpr int HelpContext = 10;
  // Help topics of the Help menu.
  static constexpr int MathematicalSignsContext = 70;
  static constexpr int ReservedWordsContext = 80;
  // Toolbar pictures (ImageList indexes).
  static constexpr int PictureRight = 0;
  static constexpr int PictureDown = 1;
  static constexpr int PictureSave = 2;
  static constexpr int PictureOpen = 3;
  static constexpr int PictureNew = 4;

  explicit TFormMain(QWidget* parent = nullptr);
  // Writes the recent files if that has not happened yet, closes the help and destroys
  // every document window (each ends its run first).
  ~TFormMain() override;

  // The menu and toolbar commands.
  TFormData* MnuNewClick();  // the new document window
  void MnuOpenFileClick();
  // Asks for a table file, shows the import dialog and gives the table to a new document.
  void MnuImportDataClick();
  // The import dialog for a file, without the file dialog; the new document, or nullptr
  // when the file could not be read or the dialog was cancelled.
  TFormData* ImportFile(const QString& fileName);
  // Files given on the command line or dropped on the window: each opened as a document,
  // ".sa" in any case as a project, any other name through the plain text reader.
  void OpenFiles(const QStringList& fileNames);
  void MnuLastFileClick(QAction* item);
  void MnuEnterGotoRightClick();
  void TbSaveClick();
  void MnuTileClick();
  void MnuCascadeClick();
  void MnuContentsClick();
  void MnuMathematicalSignClick();
  void MnuReservedwords_FunctionsClick();
  void MnuAboutClick();
  void MnuExitClick();
  // Opens a file into a new document window; a window whose load fails is removed again.
  // The name enters the recent list and LastOpenDir either way.
  void OpenFile(const QString& fileName);

  // False at start: Enter moves down in the data grids; true: to the right.
  bool EnterGoesRight() const { return enterGoesRight_; }
  // The recent files and the last directory; nullptr until the window is first shown.
  TOptionsClass* Options() const { return options_.get(); }
  // The document windows in the order they were created.
  QList<TFormData*> Documents() const;
  // The active document window (also while a dialog has the focus), or nullptr.
  TFormData* ActiveDocument() const;
  // The document window created last, while it exists.
  TFormData* FormData() const;
  // The ImageList index that TbDown shows.
  int TbDownPicture() const { return tbDownPicture_; }

  QMdiArea* MdiArea = nullptr;
  QMenu* MnuFile = nullptr;
  QMenu* MnuOptions = nullptr;
  QMenu* MnuReopen = nullptr;
  QMenu* MnuWindow = nullptr;
  QMenu* MnuHelp = nullptr;
  QAction* MnuNew = nullptr;
  QAction* MnuOpenFile = nullptr;
  QAction* MnuImportData = nullptr;
  QAction* MnuExit = nullptr;
  QAction* MnuEnterGotoRight = nullptr;
  QAction* MnuTile = nullptr;
  QAction* MnuCascade = nullptr;
  QAction* MnuContents = nullptr;
  QAction* MnuMathematicalSign = nullptr;
  QAction* MnuReservedwords_Functions = nullptr;
  QAction* MnuAbout = nullptr;
  QToolBar* ToolBar1 = nullptr;
  QAction* TbNewFile = nullptr;   // opens a file (picture 3)
  QAction* TbOpenFile = nullptr;  // creates a new document (picture 4)
  QAction* TbSave = nullptr;
  QAction* TbDown = nullptr;
  std::array<QIcon, 5> ImageList;

 protected:
  void showEvent(QShowEvent* event) override;
  // Asks every document whether it may close; one refusal keeps the program running.
  void closeEvent(QCloseEvent* event) override;
  // Local files dragged onto the window are taken; a drop opens each (OpenFiles).
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildActions();
  void BuildMenus();
  void BuildToolBar();
  // The bar reads File (the active document's, else the frame's), Edit (a document's only),
  // Options, Reopen, Window, Help.
  void UpdateMenus();
  // The Window menu as it opens: Tile, Cascade, then one item per document in the order
  // they were opened, named by its caption, the active one checked; choosing one makes it
  // active.
  void UpdateWindowMenu();
  void AddReopenItem(const QString& path);
  void FormShow();  // creates the settings object: the stored list and its Reopen items
  void FormHide();  // destroys it, which writes the list and LastOpenDir

  std::unique_ptr<TOptionsClass> options_;
  QPointer<TFormData> formData_;
  bool enterGoesRight_ = false;
  int tbDownPicture_ = PictureDown;
  bool shownOnce_ = false;
};

// The keys of "&Open Data File ...": F3, and the platform's own key for Open (Ctrl+O).
QList<QKeySequence> OpenFileShortcuts();

// The application's name, desktop entry and icon, set once after the application object is
// made. No display name is set: the platform would append it to every window's title, the
// message boxes' captions included.
void SetUpApplication();

}  // namespace sa

// The About box: the program's icon, title, version and credits in a borderless bevelled
// panel; without its OK button it is the splash screen shown while the program starts.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace sa {

class TFormAbout : public QDialog {
  Q_OBJECT
 public:
  explicit TFormAbout(QWidget* parent = nullptr);

  // The splash form: no OK button, and nothing to press.
  void HideOkButton();

  QFrame* Panel = nullptr;
  QLabel* ProgramIcon = nullptr;
  QLabel* LaTitle = nullptr;
  QLabel* LaVersion = nullptr;  // VersionText(); empty when the build has no version
  QLabel* LaCredit1 = nullptr;
  QLabel* LaCredit2 = nullptr;
  QPushButton* BuOk = nullptr;

 private:
  // A fixed size that fits the content, centred on the screen.
  void FitAndCenter();
};

// The splash: the About box without OK, centred, painted and then held for durationMs
// while the starting thread sleeps; destroyed before the function returns.
void ShowSplash(int durationMs);

}  // namespace sa

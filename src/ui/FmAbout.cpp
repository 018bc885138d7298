/*
 * Builds a frameless dialog with a raised panel of icon and texts above an OK button, and reuses
 * it as a timed splash. The constructor lays everything out and then fixes the size and position;
 * hiding the button repeats that last step. ShowSplash runs no event loop of its own: it pumps
 * events until the window is exposed, then blocks the calling thread.
 */
#include "ui/FmAbout.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

#include "base/FileNames.h"

// Stays outside the namespace because Q_INIT_RESOURCE declares a function at its point of use and
// fails to link from inside one.
static void InitFrameResources() {
  Q_INIT_RESOURCE(frame);
}

namespace sa {

TFormAbout::TFormAbout(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  InitFrameResources();
  setWindowTitle(QStringLiteral("About"));

  Panel = new QFrame(this);
  Panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel->setLineWidth(2);

  ProgramIcon = new QLabel(Panel);
  ProgramIcon->setPixmap(QIcon(QStringLiteral(":/frame/icons/simann.svg")).pixmap(64, 64));
  ProgramIcon->setFixedSize(64, 64);

  LaTitle = new QLabel(QStringLiteral("Simulated Annealing"), Panel);
  QFont titleFont = LaTitle->font();
  titleFont.setBold(true);
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
  LaTitle->setFont(titleFont);
  LaTitle->setAlignment(Qt::AlignCenter);

  LaVersion = new QLabel(QString::fromStdString(VersionText()), Panel);
  LaVersion->setAlignment(Qt::AlignCenter);
  LaCredit1 = new QLabel(QStringLiteral("Nonlinear regression by simulated annealing"), Panel);
  LaCredit1->setAlignment(Qt::AlignCenter);
  LaCredit2 = new QLabel(QStringLiteral("and by classical local search methods"), Panel);
  LaCredit2->setAlignment(Qt::AlignCenter);

  BuOk = new QPushButton(QStringLiteral("OK"), this);
  BuOk->setDefault(true);
  connect(BuOk, &QPushButton::clicked, this, &QDialog::accept);

  auto* texts = new QVBoxLayout;
  texts->addWidget(LaTitle);
  texts->addSpacing(4);
  texts->addWidget(LaVersion);
  texts->addSpacing(10);
  texts->addWidget(LaCredit1);
  texts->addWidget(LaCredit2);

  auto* panelLayout = new QHBoxLayout(Panel);
  panelLayout->setContentsMargins(18, 16, 24, 16);
  panelLayout->setSpacing(18);
  panelLayout->addWidget(ProgramIcon, 0, Qt::AlignTop);
  panelLayout->addLayout(texts, 1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(Panel);
  layout->addWidget(BuOk, 0, Qt::AlignHCenter);

  FitAndCenter();
}

// The layout leaves a hidden button out of its size hint, so the size fixed by the constructor
// must be computed again.
void TFormAbout::HideOkButton() {
  BuOk->hide();
  FitAndCenter();
}

void TFormAbout::FitAndCenter() {
  // The width is at least 380 and the height follows the content: a hint of 300 x 150 gives 380 x
  // 150.
  setFixedSize(sizeHint().expandedTo(QSize(380, 0)));
  if (const QScreen* screen = QApplication::primaryScreen()) {
    QRect box = rect();
    box.moveCenter(screen->availableGeometry().center());
    move(box.topLeft());
  }
}

void ShowSplash(int durationMs) {
  TFormAbout splash;
  splash.HideOkButton();
  splash.show();
  // The window system shows the box asynchronously; wait briefly until it can be painted,
  // so that the sleep below holds a visible splash.
  QElapsedTimer waited;
  waited.start();
  // The native window handle can still be null here; the 500 ms limit ends the wait if the window
  // is never exposed.
  while (waited.elapsed() < 500 &&
         !(splash.windowHandle() != nullptr && splash.windowHandle()->isExposed())) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  splash.repaint();
  QApplication::processEvents();
  // The wait counts towards the duration: 1500 with 120 spent sleeps 1380. A negative rest must
  // skip the sleep, since the unsigned cast would make it huge.
  const qint64 remaining = durationMs - waited.elapsed();
  if (remaining > 0) QThread::msleep(static_cast<unsigned long>(remaining));
  splash.hide();
}

}  // namespace sa

// The titles the message boxes carry on a real X display: what the window manager is given
// to draw in the title bar (_NET_WM_NAME), after the program has set up its application.
// Runs under the xcb platform on a virtual X server.
#include <xcb/xcb.h>
#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QtTest>

#include "UiTestSupport.h"
#include "ui/FmMain.h"
#include "ui/QtMessageSink.h"

namespace {

// The UTF-8 window name of a native window; nullopt when it has none.
std::optional<QString> NetWmName(xcb_window_t window) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr) return std::nullopt;
  xcb_connection_t* connection = x11->connection();
  const auto intern = [connection](const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    free(reply);
    return atom;
  };
  const xcb_atom_t netWmName = intern("_NET_WM_NAME");
  const xcb_atom_t utf8 = intern("UTF8_STRING");
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, netWmName, utf8, 0, 1024), nullptr);
  if (reply == nullptr) return std::nullopt;
  std::optional<QString> name;
  if (reply->type == utf8)
    name = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                             xcb_get_property_value_length(reply));
  free(reply);
  return name;
}

}  // namespace

class TestMessageBoxTitles : public QObject {
  Q_OBJECT
 private slots:
  void init() { sa::test::FailOnQtWarnings(); }
  void initTestCase() {
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
             "runs on an X display under the xcb platform");
    sa::SetUpApplication();
  }
  void titleBarsReadTheCaptionsOnly_data();
  void titleBarsReadTheCaptionsOnly();
};

void TestMessageBoxTitles::titleBarsReadTheCaptionsOnly_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("titleBar");
  QTest::newRow("error") << "error"
                         << "Error";
  QTest::newRow("question") << "ask"
                            << "Ask";
  // No caption text: the title bar stays blank.
  QTest::newRow("information") << "info"
                               << "";
  QTest::newRow("application error") << "exception"
                                     << "Simulated Annealing";
}

void TestMessageBoxTitles::titleBarsReadTheCaptionsOnly() {
  QFETCH(QString, kind);
  QFETCH(QString, titleBar);
  sa::TQtMessageSink sink;
  std::optional<QString> seen;
  const auto answer = sa::test::AnswerNextModal([&seen](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) return;
    QCoreApplication::processEvents();
    seen = NetWmName(static_cast<xcb_window_t>(box->winId()));
    box->button(box->standardButtons() & QMessageBox::Cancel ? QMessageBox::Cancel
                                                             : QMessageBox::Ok)
        ->click();
  });
  if (kind == "error") sink.Error("text");
  if (kind == "info") sink.Info("text");
  if (kind == "exception") sink.Exception("text");
  if (kind == "ask") sink.Ask("text", sa::TAskButtons::YesNoCancel);
  QVERIFY(seen.has_value());
  QCOMPARE(seen->trimmed(), titleBar);
}

QTEST_MAIN(TestMessageBoxTitles)
#include "MessageBoxTitlesTest.moc"

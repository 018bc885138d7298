// The recent-files store: the list rules, the Reopen items it announces, and the values
// it keeps in the user's settings, checked against a settings folder of the test's own.
// Run with "--session <folder> [add:<path>|dir:<path>]..." the program is one session
// of the store instead, so that a test can start it twice as two runs of a program.

#include <QCoreApplication>
#include <QProcess>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <memory>

#include "files/Register.h"

namespace sa {
namespace {

// Opens the same settings the store class uses, so a test can plant raw values before a store
// starts and read back what it left. Both names must stay equal to the ones TOptionsClass uses, or
// the checks would look at other settings.
QSettings Store() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("QUOR"),
                   QStringLiteral("Simulated Annealing"));
}

// The path applies to QSettings objects created afterwards, so this has to run before a store or
// Store() is opened in the process.
void UseSettingsFolder(const QString& folder) {
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
}

// One run of a program that uses the store: items it is told to append are printed as
// "menu:<path>", the list after the commands as "slot<i>:<path>" and "dir:<path>".
int RunSession(const QStringList& args) {
  UseSettingsFolder(args.value(0));
  const auto print = [](const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
  };
  {
    // Items restored from the settings are announced during construction, so their "menu:" lines
    // come before those of the commands. The enclosing block ends the store's life before the
    // function returns, and it is that end which writes the values.
    TOptionsClass options([&](const QString& path) { print(QStringLiteral("menu:") + path); });
    for (const QString& command : args.mid(1)) {
      // Both prefixes are four characters long, so mid(4) leaves the bare path: "add:/d/a.sa"
      // gives "/d/a.sa". A command with neither prefix is ignored.
      if (command.startsWith(QLatin1String("add:"))) options.AddRecentFile(command.mid(4));
      if (command.startsWith(QLatin1String("dir:"))) options.LastOpenDir = command.mid(4);
    }
    // Empty slots are printed too, so that a bare "slot2:" shows a free third slot.
    for (int slot = 0; slot < TOptionsClass::SlotCount; ++slot) {
      print(QStringLiteral("slot%1:").arg(slot) + options.LastFile[slot]);
    }
    print(QStringLiteral("dir:") + options.LastOpenDir);
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace

class RecentFilesTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir folder_;
  // Paths announced by the stores from Open(), in order of arrival. A test that opens a second
  // store clears it first, so that just the restored items are compared.
  QStringList menu_;

  // Returned by pointer so that a test can end the store with reset() at a chosen moment and then
  // look at what was written.
  std::unique_ptr<TOptionsClass> Open() {
    return std::make_unique<TOptionsClass>([this](const QString& path) { menu_ << path; });
  }

  QStringList Slots(const TOptionsClass& options) {
    QStringList list;
    for (const QString& path : options.LastFile) list << path;
    return list;
  }

  // Starts this same executable as a session. The folder is passed along because the path set in
  // this process does not reach a child.
  QStringList Session(const QStringList& commands) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                QStringList{QStringLiteral("--session"), folder_.path()} + commands);
    // A child that does not start, runs past 30 seconds or exits with an error gives the single
    // line "failed", which has no "menu:" prefix and so fails the caller's comparison.
    if (!child.waitForFinished(30000) || child.exitCode() != 0) return {QStringLiteral("failed")};
    return QString::fromUtf8(child.readAllStandardOutput())
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

 private slots:
  void initTestCase() {
    // When this fails, Qt Test runs none of the test functions, so the store is not opened on the
    // user's real settings.
    QVERIFY(folder_.isValid());
    UseSettingsFolder(folder_.path());
  }

  void init() {
    QSettings store = Store();
    store.clear();
    // Writes the emptied settings out at once, so the next store or child process starts from
    // nothing.
    store.sync();
    menu_.clear();
  }

  void aFirstStartIsEmptyAndTheEndWritesOneValuePerFileAndTheFolder() {
    auto options = Open();
    QVERIFY(menu_.isEmpty());
    QCOMPARE(options->LastOpenDir, QString());
    options->AddRecentFile(QStringLiteral("/d/a.sa"));
    options->AddRecentFile(QStringLiteral("/d/b.txt"));
    options.reset();

    QSettings store = Store();
    QCOMPARE(store.value(QStringLiteral("LastFile0")).toString(), QStringLiteral("/d/b.txt"));
    QCOMPARE(store.value(QStringLiteral("LastFile1")).toString(), QStringLiteral("/d/a.sa"));
    // An unused slot gets no value at all, unlike the empty folder below.
    QVERIFY(!store.contains(QStringLiteral("LastFile2")));
    // The folder is written even while it is empty.
    QVERIFY(store.contains(QStringLiteral("LastOpenDir")));
    QCOMPARE(store.value(QStringLiteral("LastOpenDir")).toString(), QString());
  }

  void aKnownFileKeepsItsPlaceInTheListAndAddsNoItem() {
    auto options = Open();
    options->AddRecentFile(QStringLiteral("a.sa"));
    options->AddRecentFile(QStringLiteral("b.sa"));
    options->AddRecentFile(QStringLiteral("a.sa"));
    // Matching ignores case: "A.SA" is taken for "a.sa", which keeps its place and its spelling.
    options->AddRecentFile(QStringLiteral("A.SA"));
    QCOMPARE(Slots(*options).mid(0, 3), (QStringList{"b.sa", "a.sa", ""}));
    QCOMPARE(menu_, (QStringList{"a.sa", "b.sa"}));
    QCOMPARE(options->FindRecentFile(QStringLiteral("B.Sa")), 0);
    QCOMPARE(options->FindRecentFile(QStringLiteral("A.sa")), 1);
    QCOMPARE(options->FindRecentFile(QStringLiteral("c.sa")), -1);
    options.reset();

    menu_.clear();
    auto next = Open();
    // A restart announces the slots from the newest down, whereas within one run the items came in
    // the order they were added.
    QCOMPARE(menu_, (QStringList{"b.sa", "a.sa"}));
  }

  void tenFilesKeepTheNineNewestWhileTheMenuShowsAllTen() {
    auto options = Open();
    // Each new file enters at slot 0 and moves the others down. The tenth puts /f2.sa in slot 8,
    // the last, and pushes /f1.sa out, but its menu item was already announced and stays until the
    // next start.
    for (int i = 1; i <= 10; ++i) options->AddRecentFile(QStringLiteral("/f%1.sa").arg(i));
    QCOMPARE(menu_.size(), 10);
    QCOMPARE(menu_.first(), QStringLiteral("/f1.sa"));
    QCOMPARE(options->LastFile[0], QStringLiteral("/f10.sa"));
    QCOMPARE(options->LastFile[8], QStringLiteral("/f2.sa"));
    QCOMPARE(options->FindRecentFile(QStringLiteral("/f1.sa")), -1);
    options.reset();

    menu_.clear();
    auto next = Open();
    QCOMPARE(menu_.size(), 9);
    QCOMPARE(menu_.first(), QStringLiteral("/f10.sa"));
    QCOMPARE(menu_.last(), QStringLiteral("/f2.sa"));
  }

  void aMissingValueIsAnEmptySlotThatStaysAbsent() {
    {
      // The block closes this QSettings object, which writes its values before the store under
      // test reads them.
      QSettings store = Store();
      store.setValue(QStringLiteral("LastFile0"), QStringLiteral("/x/zero.sa"));
      store.setValue(QStringLiteral("LastFile2"), QStringLiteral("/x/two.sa"));
    }
    auto options = Open();
    QCOMPARE(menu_, (QStringList{"/x/zero.sa", "/x/two.sa"}));
    // The gap is not closed up: two.sa stays in slot 2, and the empty slot 1 announces nothing.
    QCOMPARE(Slots(*options).mid(0, 4), (QStringList{"/x/zero.sa", "", "/x/two.sa", ""}));
    options.reset();

    QSettings store = Store();
    QVERIFY(store.contains(QStringLiteral("LastFile0")));
    QVERIFY(!store.contains(QStringLiteral("LastFile1")));
    QVERIFY(store.contains(QStringLiteral("LastFile2")));
  }

  void aValueThatIsNoTextIsAnEmptySlotAndTheOthersAreStillRead() {
    {
      QSettings store = Store();
      store.setValue(QStringLiteral("LastFile0"), QStringList{"a", "b"});
      store.setValue(QStringLiteral("LastFile1"), QStringLiteral("/x/one.sa"));
      store.setValue(QStringLiteral("LastOpenDir"), 42);
    }
    auto options = Open();
    QCOMPARE(options->LastFile[0], QString());
    QCOMPARE(options->LastFile[1], QStringLiteral("/x/one.sa"));
    QCOMPARE(menu_, QStringList{"/x/one.sa"});
  }

  void pathsWithCommasQuotesAndWideCharactersComeBackUnchanged() {
    // Commas, semicolons, equals signs, quotes and backslashes have a meaning in INI-style
    // settings files and must be escaped there. The last path is given as UTF-8 bytes through
    // fromUtf8, since in a QStringLiteral each escape would become a character of its own.
    const QStringList paths = {QStringLiteral("/d/a, b=c;d.sa"), QStringLiteral("/d/\"q\" \\ x.sa"),
                               QString::fromUtf8("/d/\xC3\xA4rger \xE6\x95\xB0.sa")};
    auto options = Open();
    for (const QString& path : paths) options->AddRecentFile(path);
    options->LastOpenDir = QStringLiteral("/d/with, comma/");
    options.reset();

    menu_.clear();
    auto next = Open();
    QCOMPARE(menu_, (QStringList{paths[2], paths[1], paths[0]}));
    QCOMPARE(next->LastOpenDir, QStringLiteral("/d/with, comma/"));
  }

  void theListSurvivesBetweenTwoRunsOfAProgram() {
    // Two separate processes share nothing but the settings folder, so what the second prints was
    // really stored. The repeated a.sa adds no item and leaves b.sa in slot 0.
    const QStringList first = Session({"add:/d/a.sa", "add:/d/b.sa", "add:/d/a.sa", "dir:/d/"});
    QCOMPARE(first.filter(QStringLiteral("menu:")), (QStringList{"menu:/d/a.sa", "menu:/d/b.sa"}));
    const QStringList second = Session({});
    QCOMPARE(second.filter(QStringLiteral("menu:")), (QStringList{"menu:/d/b.sa", "menu:/d/a.sa"}));
    QVERIFY(second.contains(QStringLiteral("slot0:/d/b.sa")));
    QVERIFY(second.contains(QStringLiteral("slot1:/d/a.sa")));
    QVERIFY(second.contains(QStringLiteral("slot2:")));
    QVERIFY(second.contains(QStringLiteral("dir:/d/")));
  }
};

}  // namespace sa

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  // A session needs the flag and a folder, hence at least three arguments with the program name.
  // Otherwise the arguments go to Qt Test.
  if (args.size() >= 3 && args[1] == QLatin1String("--session")) {
    return sa::RunSession(args.mid(2));
  }
  sa::RecentFilesTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "RecentFilesTest.moc"

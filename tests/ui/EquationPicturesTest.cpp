// The eight pictures of the annealing-rate formulas: their size and ground, that each
// formula is drawn whole and distinct, and that fractions get a fraction bar.
#include <QImage>
#include <QPainter>
#include <QtTest>

#include "PageTestHost.h"
#include "ui/EquationPictures.h"

namespace {

bool IsInk(QRgb pixel) {
  return qGray(pixel) < 160;
}

// The longest horizontal run of ink in the picture: a fraction bar is far longer than any
// stroke of a letter or digit at this size.
int LongestInkRun(const QImage& image) {
  int longest = 0;
  for (int y = 0; y < image.height(); ++y) {
    int run = 0;
    for (int x = 0; x < image.width(); ++x) {
      run = IsInk(image.pixel(x, y)) ? run + 1 : 0;
      longest = std::max(longest, run);
    }
  }
  return longest;
}

}  // namespace

class TestEquationPictures : public QObject {
  Q_OBJECT
 private slots:
  void init() { sa::test::FailOnQtWarnings(); }
  void eachPictureIsWholeOnWhite_data();
  void eachPictureIsWholeOnWhite();
  void picturesDifferAndOnlyOthersAreNull();
  void listHoldsTheDrawnPictures();
};

void TestEquationPictures::eachPictureIsWholeOnWhite_data() {
  QTest::addColumn<int>("index");
  QTest::addColumn<bool>("fraction");
  QTest::newRow("Cauchy") << 0 << true;
  QTest::newRow("Boltzmann") << 1 << true;
  QTest::newRow("exponential 1") << 2 << false;
  QTest::newRow("geometric") << 3 << false;
  QTest::newRow("decreasing 1") << 4 << true;
  QTest::newRow("power") << 5 << false;
  QTest::newRow("decreasing 2") << 6 << true;
  QTest::newRow("exponential 2") << 7 << false;
}

void TestEquationPictures::eachPictureIsWholeOnWhite() {
  QFETCH(int, index);
  QFETCH(bool, fraction);
  const QImage picture = sa::DrawEquationPicture(index);
  QCOMPARE(picture.size(), QSize(190, 52));
  int ink = 0;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const bool border = x == 0 || y == 0 || x == picture.width() - 1 || y == picture.height() - 1;
      // Nothing is cut off at the edges: the border is background.
      if (border) QCOMPARE(picture.pixel(x, y), qRgb(255, 255, 255));
      if (IsInk(picture.pixel(x, y))) ++ink;
    }
  }
  QVERIFY(ink > 150);
  // The fraction bar under the numerator (wider than the "=" of the formula).
  QCOMPARE(LongestInkRun(picture) >= 22, fraction);
}

void TestEquationPictures::picturesDifferAndOnlyOthersAreNull() {
  for (int i = 0; i < sa::ScheduleCount; ++i)
    for (int j = i + 1; j < sa::ScheduleCount; ++j)
      QVERIFY2(sa::DrawEquationPicture(i) != sa::DrawEquationPicture(j),
               qPrintable(QStringLiteral("%1 and %2").arg(i).arg(j)));
  QVERIFY(sa::DrawEquationPicture(-1).isNull());
  QVERIFY(sa::DrawEquationPicture(sa::ScheduleCount).isNull());
}

void TestEquationPictures::listHoldsTheDrawnPictures() {
  const auto& list = sa::ImageEquationList();
  QImage sheet(2 * 196, 4 * 58, QImage::Format_RGB32);
  sheet.fill(Qt::lightGray);
  QPainter painter(&sheet);
  for (int i = 0; i < sa::ScheduleCount; ++i) {
    QCOMPARE(list[static_cast<std::size_t>(i)], sa::DrawEquationPicture(i));
    painter.drawImage((i % 2) * 196 + 3, (i / 2) * 58 + 3, list[static_cast<std::size_t>(i)]);
  }
  painter.end();
  const QByteArray dir = qgetenv("SA_SCREENSHOT_DIR");
  if (!dir.isEmpty()) sheet.save(QString::fromLocal8Bit(dir) + "/equation_pictures.png");
}

QTEST_MAIN(TestEquationPictures)
#include "EquationPicturesTest.moc"

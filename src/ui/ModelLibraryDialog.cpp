// The model library dialog and its picture of a model's shape.

#include "ui/ModelLibraryDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "base/Messages.h"
#include "data/ParamLimits.h"
#include "ui/DocumentHost.h"

namespace sa {
namespace {

// The help page of the library.
constexpr int LibraryHelpContext = 200;
// Handed to ExampleCurve as the number of points; paintEvent joins neighbours by straight lines,
// so a much smaller number would show as corners in a bent curve.
constexpr int PicturePoints = 160;

}  // namespace

TModelPicture::TModelPicture(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Computes the curve once here and keeps the points, so a repaint needs neither the model nor its
// pointer. A null model empties the curve, and paintEvent then draws the bare frame.
void TModelPicture::SetModel(const models::TLibraryModel* model) {
  curve_ = model ? models::ExampleCurve(*model, PicturePoints) : std::vector<models::TCurvePoint>{};
  logX_ = model && model->ExampleLogX;
  update();
}

QSize TModelPicture::sizeHint() const { return {260, 130}; }
QSize TModelPicture::minimumSizeHint() const { return {120, 70}; }

void TModelPicture::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts the one-pixel outline on pixel centres; on the whole coordinates
  // antialiasing would smear it over two pixels and the widget's edge would cut off part of it.
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(palette().color(QPalette::Mid));
  painter.setBrush(palette().color(QPalette::Base));
  painter.drawRect(frame);
  // One point makes no line, and an empty curve has no elements for minmax_element, front() and
  // back() below to refer to.
  if (curve_.size() < 2) return;
  const auto [low, high] = std::minmax_element(curve_.begin(), curve_.end(),
      [](const models::TCurvePoint& a, const models::TCurvePoint& b) { return a.Y < b.Y; });
  const double yLow = low->Y;
  // A constant curve has no height to divide by; with a span of 1 each of its points gets offset 0
  // and the line lies along the bottom of the drawing area.
  const double ySpan = high->Y > low->Y ? high->Y - low->Y : 1.0;
  // On a logarithmic axis equal ratios take equal widths: for X from 1 to 100, the point at 10
  // lands in the middle. This needs every X of such a curve to be above zero.
  const auto xOf = [this](double x) { return logX_ ? std::log(x) : x; };
  const double xLow = xOf(curve_.front().X);
  // The range comes from the first and last points alone, so the points must be in ascending X to
  // stay inside the area.
  const double xSpan = xOf(curve_.back().X) > xLow ? xOf(curve_.back().X) - xLow : 1.0;
  // A margin of a tenth of the height keeps the curve's extremes off the frame.
  const QRectF area = frame.adjusted(8, 0.1 * frame.height(), -8, -0.1 * frame.height());
  QPainterPath path;
  for (std::size_t i = 0; i < curve_.size(); ++i) {
    // Widget coordinates grow downwards, so the height is subtracted from the bottom. At the
    // hinted size of 260 by 130 the area runs from 13.4 to 116.6, and a Y halfway up its range is
    // drawn at 116.6 - 51.6 = 65.
    const QPointF p(area.left() + area.width() * (xOf(curve_[i].X) - xLow) / xSpan,
                    area.bottom() - area.height() * (curve_[i].Y - yLow) / ySpan);
    if (i == 0) {
      path.moveTo(p);
    } else {
      path.lineTo(p);
    }
  }
  // The brush set for the frame is still active, and drawPath would fill the region between the
  // curve and the line closing it.
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(palette().color(QPalette::Text), 2.0));
  painter.drawPath(path);
}

// The table is held by reference, so it must outlive the dialog. The widgets come first, then the
// connections, and the first selection last, because that selection already runs ShowModel on all
// of them.
TModelLibraryDialog::TModelLibraryDialog(const TData& table, bool useWeights,
                                         const QString& currentFormula, QWidget* parent)
    : QDialog(parent), table_(table), useWeights_(useWeights) {
  setWindowTitle(QStringLiteral("Choose Model"));
  // Set on the dialog itself, so the controls inside it that carry no number of their own inherit
  // this one through their parents.
  setProperty(HelpContextProperty, LibraryHelpContext);

  Models = new QTreeWidget(this);
  Models->setHeaderHidden(true);
  for (const std::string& family : models::ModelFamilies()) {
    auto* group = new QTreeWidgetItem(Models, {QString::fromStdString(family)});
    // A family row is a heading and cannot be selected. It must stay enabled, since disabling it
    // would disable the models under it too.
    group->setFlags(Qt::ItemIsEnabled);
    for (const models::TLibraryModel& model : models::ModelLibrary()) {
      if (model.Family != family) continue;
      auto* item = new QTreeWidgetItem(group, {QString::fromStdString(model.Name)});
      // The id, not the displayed name, is the key by which SelectModel and SelectedModel find a
      // model.
      item->setData(0, Qt::UserRole, QString::fromStdString(model.Id));
      item->setToolTip(0, QString::fromStdString(model.Id));
    }
  }
  Models->expandAll();
  // Wide enough for the longest name beside its family's indentation.
  int widest = 0;
  for (const models::TLibraryModel& model : models::ModelLibrary()) {
    widest = std::max(widest, Models->fontMetrics().horizontalAdvance(QString::fromStdString(model.Name)));
  }
  // Two indentations cover the two levels of the tree. With a longest name of 150, an indentation
  // of 20, a scroll bar of 16 and a frame of 1, the width is 150 + 40 + 16 + 2 + 8 = 216.
  Models->setMinimumWidth(widest + 2 * Models->indentation() +
                          Models->verticalScrollBar()->sizeHint().width() + 2 * Models->frameWidth() + 8);

  NameLabel = new QLabel(this);
  QFont bold = NameLabel->font();
  bold.setBold(true);
  NameLabel->setFont(bold);
  NameLabel->setWordWrap(true);
  FormulaLabel = new QLabel(this);
  FormulaLabel->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  FormulaLabel->setWordWrap(true);
  FormulaLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  Picture = new TModelPicture(this);
  Parameters = new QTableWidget(0, 3, this);
  Parameters->setHorizontalHeaderLabels(
      {QStringLiteral("Parameter"), QStringLiteral("Meaning"), QStringLiteral("Natural bounds")});
  Parameters->verticalHeader()->hide();
  Parameters->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Parameters->setSelectionMode(QAbstractItemView::NoSelection);
  Parameters->setWordWrap(true);
  Parameters->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  // The meaning takes the width the other two columns leave and wraps there; the row heights
  // follow their contents, so wrapped text is not cut.
  Parameters->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  Parameters->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  Parameters->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  RuleLabel = new QLabel(this);
  RuleLabel->setWordWrap(true);
  NaturalBounds = new QCheckBox(QStringLiteral("Use &natural bounds"), this);
  NaturalBounds->setChecked(true);
  NaturalBounds->setToolTip(
      QStringLiteral("Replace the document's fixed parameters and bounds by the model's natural bounds"));
  Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

  auto* details = new QVBoxLayout;
  details->addWidget(NameLabel);
  details->addWidget(FormulaLabel);
  details->addWidget(Picture, 2);
  details->addWidget(Parameters, 3);
  auto* ruleCaption = new QLabel(QStringLiteral("Start values:"), this);
  details->addWidget(ruleCaption);
  details->addWidget(RuleLabel);
  details->addWidget(NaturalBounds);
  auto* columns = new QHBoxLayout;
  columns->addWidget(Models, 2);
  columns->addLayout(details, 3);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns, 1);
  layout->addWidget(Buttons);
  // The picture, four parameter rows and the words about the rule still show at this size.
  setMinimumSize(760, 560);
  resize(960, 640);

  // Connected before the SelectModel call below, whose change of the current item fills the
  // details for the first time.
  connect(Models, &QTreeWidget::currentItemChanged, this, [this] { ShowModel(); });
  // Only a model has a parent item; a double click on a family just folds or unfolds it.
  connect(Models, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    if (item && item->parent()) accept();
  });
  connect(Buttons, &QDialogButtonBox::accepted, this, &TModelLibraryDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &TModelLibraryDialog::reject);

  const std::string variable = table.VarNames.empty() ? std::string("x") : table.VarNames.front();
  const models::TLibraryModel* current =
      models::LibraryModelOf(currentFormula.toStdString(), variable);
  // Falls back to the library's first model, which requires the library to hold at least one.
  SelectModel(QString::fromStdString(current ? current->Id : models::ModelLibrary().front().Id));
}

bool TModelLibraryDialog::SelectModel(const QString& id) {
  for (int f = 0; f < Models->topLevelItemCount(); ++f) {
    QTreeWidgetItem* group = Models->topLevelItem(f);
    for (int m = 0; m < group->childCount(); ++m) {
      if (group->child(m)->data(0, Qt::UserRole).toString() == id) {
        // Making the item current emits currentItemChanged, which runs ShowModel; an unknown id
        // never gets here and leaves the selection as it was.
        Models->setCurrentItem(group->child(m));
        Models->scrollToItem(group->child(m));
        return true;
      }
    }
  }
  return false;
}

const models::TLibraryModel* TModelLibraryDialog::SelectedModel() const {
  const QTreeWidgetItem* item = Models->currentItem();
  // A family can still be the current item, and it holds no id to look up.
  if (!item || !item->parent()) return nullptr;
  return models::FindLibraryModel(item->data(0, Qt::UserRole).toString().toStdString());
}

void TModelLibraryDialog::ShowModel() {
  const models::TLibraryModel* model = SelectedModel();
  Buttons->button(QDialogButtonBox::Ok)->setEnabled(model != nullptr);
  Picture->SetModel(model);
  // Dropping the rows also deletes their old items, so nothing of the previous model remains, even
  // when there is no new one.
  Parameters->setRowCount(0);
  if (!model) {
    NameLabel->clear();
    FormulaLabel->clear();
    RuleLabel->clear();
    return;
  }
  NameLabel->setText(QString::fromStdString(model->Name + "  (" + model->Id + ")"));
  // Must be chosen as in the constructor, so that the formula shown uses the same variable the
  // current formula was matched with.
  const std::string variable = table_.VarNames.empty() ? std::string("x") : table_.VarNames.front();
  FormulaLabel->setText(QStringLiteral("y = ") +
                        QString::fromStdString(models::FormulaOver(*model, variable)));
  Parameters->setRowCount(static_cast<int>(model->Parameters.size()));
  for (std::size_t j = 0; j < model->Parameters.size(); ++j) {
    const models::TModelParameter& p = model->Parameters[j];
    const std::string bounds = LimitText({p.Name, false, p.Lower, p.Upper});
    const int row = static_cast<int>(j);
    // The table takes ownership of the items given to it.
    Parameters->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(p.Name)));
    Parameters->setItem(row, 1, new QTableWidgetItem(
                                    QString::fromStdString(models::WithVariable(p.Meaning, variable))));
    Parameters->setItem(row, 2, new QTableWidgetItem(bounds.empty() ? QStringLiteral("none")
                                                                   : QString::fromStdString(bounds)));
  }
  RuleLabel->setText(QString::fromStdString(models::WithVariable(model->StartText, variable)));
}

void TModelLibraryDialog::accept() {
  const models::TLibraryModel* model = SelectedModel();
  // A double click or the Enter key could ask for acceptance without a model; the dialog then
  // simply stays open.
  if (!model) return;
  // On success this fills choice_, so Choice() is meaningful only once the base class's accept has
  // run.
  if (const std::optional<std::string> refusal = models::LibraryModelState(
          table_, *model, NaturalBounds->isChecked(), useWeights_, choice_)) {
    ShowError(*refusal);
    return;
  }
  QDialog::accept();
}

}  // namespace sa

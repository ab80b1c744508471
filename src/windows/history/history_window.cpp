#include "windows/history/history_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "history/history_export.h"
#include "history/snapshot_diff.h"
#include "link/notifier.h"
#include "windows/history/figure_plot.h"
#include "common/tool_settings.h"
#include "windows/params/file_chooser.h"

namespace kelvara {

namespace {

constexpr int kIdRole = Qt::UserRole;
constexpr int kTypeRole = Qt::UserRole + 1;
constexpr int kVisitItem = -1;

QString When(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm")); }

const QString kFilter = QStringLiteral("Kelvara history (*.json);;All files (*)");

}  // namespace

HistoryWindow::HistoryWindow(const HistoryUrlResult& url, Notifier* notifier, QWidget* parent)
    : QWidget(parent), notifier_(notifier), chooser_(std::make_unique<DialogFileChooser>()) {
  setObjectName(QStringLiteral("HistoryWindow"));
  setWindowTitle(kCaption);

  auto* outer = new QVBoxLayout(this);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("StoreStatus"));
  status_->setWordWrap(true);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  outer->addWidget(status_);

  auto* split = new QSplitter(Qt::Horizontal, this);
  outer->addWidget(split, 1);

  // Left: the drives.
  auto* left = new QWidget(split);
  auto* leftBox = new QVBoxLayout(left);
  leftBox->setContentsMargins(0, 0, 0, 0);
  auto* searchLabel = new QLabel(QStringLiteral("Search:"), left);
  search_ = new QLineEdit(left);
  search_->setObjectName(QStringLiteral("Search"));
  search_->setPlaceholderText(QStringLiteral("drive, site, note or error"));
  search_->setClearButtonEnabled(true);
  searchLabel->setBuddy(search_);
  auto* searchRow = new QHBoxLayout;
  searchRow->addWidget(searchLabel);
  searchRow->addWidget(search_, 1);
  leftBox->addLayout(searchRow);
  auto* drivesLabel = new QLabel(QStringLiteral("Drives:"), left);
  drives_ = new QListWidget(left);
  drives_->setObjectName(QStringLiteral("Drives"));
  drivesLabel->setBuddy(drives_);
  leftBox->addWidget(drivesLabel);
  leftBox->addWidget(drives_, 1);
  auto* fileRow = new QHBoxLayout;
  export_ = new QPushButton(QStringLiteral("&Export…"), left);
  export_->setObjectName(QStringLiteral("Export"));
  export_->setToolTip(QStringLiteral("The chosen drive's whole history as one JSON file"));
  import_ = new QPushButton(QStringLiteral("&Import…"), left);
  import_->setObjectName(QStringLiteral("Import"));
  import_->setToolTip(QStringLiteral("A drive's history exported on another PC"));
  fileRow->addWidget(export_);
  fileRow->addWidget(import_);
  leftBox->addLayout(fileRow);

  // Right: the drive's timeline above, the comparison and the figure below.
  auto* right = new QSplitter(Qt::Vertical, split);
  auto* top = new QWidget(right);
  auto* topBox = new QVBoxLayout(top);
  topBox->setContentsMargins(0, 0, 0, 0);
  driveInfo_ = new QLabel(top);
  driveInfo_->setObjectName(QStringLiteral("DriveInfo"));
  driveInfo_->setWordWrap(true);
  topBox->addWidget(driveInfo_);
  timeline_ = new QTreeWidget(top);
  timeline_->setObjectName(QStringLiteral("Timeline"));
  timeline_->setAccessibleName(QStringLiteral("Visits and their records"));
  timeline_->setHeaderLabels({QStringLiteral("When"), QStringLiteral("What")});
  timeline_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  timeline_->setToolTip(QStringLiteral("Tick two parameter snapshots to compare them; they may be of two drives"));
  topBox->addWidget(timeline_, 1);
  auto* ghostRow = new QHBoxLayout;
  ghostButton_ = new QPushButton(QStringLiteral("Open capture as &ghost"), top);
  ghostButton_->setObjectName(QStringLiteral("OpenAsGhost"));
  ghostButton_->setToolTip(QStringLiteral("Shows the chosen capture faintly behind the chart window's own"));
  ghostButton_->setVisible(false);
  ghostRow->addStretch(1);
  ghostRow->addWidget(ghostButton_);
  topBox->addLayout(ghostRow);

  auto* tabs = new QTabWidget(right);
  tabs->setObjectName(QStringLiteral("HistoryTabs"));
  auto* compare = new QWidget(tabs);
  auto* compareBox = new QGridLayout(compare);
  pickA_ = new QLabel(QStringLiteral("A: tick a snapshot"), compare);
  pickA_->setObjectName(QStringLiteral("PickA"));
  pickB_ = new QLabel(QStringLiteral("B: tick another"), compare);
  pickB_->setObjectName(QStringLiteral("PickB"));
  hideVolatile_ = new QCheckBox(QStringLiteral("&Hide volatile entries (the test move)"), compare);
  hideVolatile_->setObjectName(QStringLiteral("HideVolatile"));
  hideVolatile_->setChecked(true);
  diff_ = new QTableWidget(0, 3, compare);
  diff_->setObjectName(QStringLiteral("Diff"));
  diff_->setAccessibleName(QStringLiteral("Snapshot comparison"));
  diff_->setHorizontalHeaderLabels({QStringLiteral("Parameter"), QStringLiteral("A"), QStringLiteral("B")});
  diff_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  diff_->verticalHeader()->setVisible(false);
  diff_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  diff_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  diffSummary_ = new QLabel(compare);
  diffSummary_->setObjectName(QStringLiteral("DiffSummary"));
  compareBox->addWidget(pickA_, 0, 0);
  compareBox->addWidget(pickB_, 1, 0);
  compareBox->addWidget(hideVolatile_, 0, 1, 2, 1, Qt::AlignRight);
  compareBox->addWidget(diff_, 2, 0, 1, 2);
  compareBox->addWidget(diffSummary_, 3, 0, 1, 2);
  tabs->addTab(compare, QStringLiteral("&Compare snapshots"));

  auto* drift = new QWidget(tabs);
  auto* driftBox = new QVBoxLayout(drift);
  auto* figureRow = new QHBoxLayout;
  auto* figureLabel = new QLabel(QStringLiteral("Figure:"), drift);
  figure_ = new QComboBox(drift);
  figure_->setObjectName(QStringLiteral("Figure"));
  figureLabel->setBuddy(figure_);
  figureRow->addWidget(figureLabel);
  figureRow->addWidget(figure_, 1);
  driftBox->addLayout(figureRow);
  plot_ = new FigurePlot(drift);
  driftBox->addWidget(plot_, 1);
  tabs->addTab(drift, QStringLiteral("Figure over &time"));

  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 3);
  split->setSizes({fontMetrics().horizontalAdvance(QLatin1Char('x')) * 34, 640});
  right->setStretchFactor(0, 3);
  right->setStretchFactor(1, 2);

  connect(search_, &QLineEdit::textChanged, this, [this] { Search(); });
  connect(drives_, &QListWidget::currentRowChanged, this, [this] { ShowDrive(); });
  connect(timeline_, &QTreeWidget::itemChanged, this, &HistoryWindow::TimelineItemChanged);
  connect(timeline_, &QTreeWidget::currentItemChanged, this, [this] { UpdateButtons(); });
  connect(timeline_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    if (item->data(0, kTypeRole).toInt() == static_cast<int>(TimelineEvent::Type::kCapture) && ghost_) OpenSelectedAsGhost();
  });
  connect(hideVolatile_, &QCheckBox::toggled, this, [this] { ShowDiff(); });
  connect(figure_, &QComboBox::currentIndexChanged, this, [this] { ShowFigure(); });
  connect(export_, &QPushButton::clicked, this, [this] { ExportSelected(); });
  connect(import_, &QPushButton::clicked, this, [this] { ImportFile(); });
  connect(ghostButton_, &QPushButton::clicked, this, [this] { OpenSelectedAsGhost(); });

  if (!url.url) {
    status_->setText(QStringLiteral("The service history is not used: %1.").arg(url.error));
  } else {
    HistoryOpenOptions options;
    options.createFolder = url.url->IsSqlite() && url.url->path == DefaultHistoryPath();
    HistoryStore::OpenResult opened = HistoryStore::Open(*url.url, options);
    if (opened.store) {
      store_ = std::move(opened.store);
      status_->setText(QStringLiteral("History: %1").arg(store_->url().Display()));
    } else {
      status_->setText(opened.error);
    }
  }
  for (QWidget* w : std::initializer_list<QWidget*>{search_, drives_, timeline_, tabs, export_, import_}) {
    w->setEnabled(store_ != nullptr);
  }
  Reload();
}

HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::SetGhostHandler(GhostHandler handler) {
  ghost_ = std::move(handler);
  ghostButton_->setVisible(static_cast<bool>(ghost_));
  UpdateButtons();
}

void HistoryWindow::SetFileChooser(std::unique_ptr<FileChooser> chooser) { chooser_ = std::move(chooser); }

void HistoryWindow::Notify(const QString& text) {
  if (notifier_) {
    notifier_->Show({text, kCaption});  // shown without waiting: no sequence runs here
  } else {
    QMessageBox::information(this, kCaption, text);
  }
}

void HistoryWindow::Reload() { Search(); }

void HistoryWindow::Search() {
  if (!store_) return;
  const QString keep = drives_->currentItem() ? drives_->currentItem()->text() : QString();
  auto hits = store_->Search(search_->text());
  if (!hits.ok()) {
    status_->setText(QStringLiteral("The history cannot be read: %1").arg(hits.error));
    return;
  }
  QSignalBlocker block(drives_);
  drives_->clear();
  for (const SearchHit& h : *hits.value) {
    auto* item = new QListWidgetItem(h.driveName, drives_);
    item->setData(kIdRole, h.driveId);
    if (!h.where.isEmpty()) item->setToolTip(QStringLiteral("Found in: ") + h.where.join(QStringLiteral(", ")));
    if (h.driveName == keep) drives_->setCurrentItem(item);
  }
  if (!drives_->currentItem() && drives_->count() > 0) drives_->setCurrentRow(0);
  block.unblock();
  ShowDrive();
}

void HistoryWindow::SelectDrive(const QString& name) {
  for (int i = 0; i < drives_->count(); ++i) {
    if (drives_->item(i)->text() == name) {
      drives_->setCurrentRow(i);
      return;
    }
  }
}

std::optional<HistoryId> HistoryWindow::SelectedDrive() const {
  if (!drives_->currentItem()) return std::nullopt;
  return drives_->currentItem()->data(kIdRole).toLongLong();
}

std::optional<HistoryId> HistoryWindow::SelectedCapture() const {
  QTreeWidgetItem* item = timeline_->currentItem();
  if (!item || item->data(0, kTypeRole).toInt() != static_cast<int>(TimelineEvent::Type::kCapture)) return std::nullopt;
  return item->data(0, kIdRole).toLongLong();
}

void HistoryWindow::ShowDrive() {
  filling_ = true;
  timeline_->clear();
  figure_->blockSignals(true);
  figure_->clear();
  figure_->blockSignals(false);
  driveInfo_->clear();
  const auto drive = SelectedDrive();
  if (!store_ || !drive) {
    driveInfo_->setText(store_ ? QStringLiteral("No drive in the history matches.") : QString());
    filling_ = false;
    ShowFigure();
    UpdateButtons();
    return;
  }
  auto row = store_->DriveById(*drive);
  if (row.ok() && *row.value) {
    const DriveDetails& d = (*row.value)->details;
    QStringList parts{QStringLiteral("<b>%1</b>").arg(d.name.toHtmlEscaped())};
    if (!d.site.isEmpty()) parts << d.site.toHtmlEscaped();
    if (!d.model.isEmpty()) parts << d.model.toHtmlEscaped();
    QString text = parts.join(QStringLiteral(" · "));
    if (!d.notes.isEmpty()) text += QStringLiteral("<br>") + d.notes.toHtmlEscaped();
    for (const QString& n : (*row.value)->addedNotes) text += QStringLiteral("<br>") + n.toHtmlEscaped();
    driveInfo_->setText(text);
  }
  auto timeline = store_->Timeline(*drive);
  if (!timeline.ok()) {
    status_->setText(QStringLiteral("The history cannot be read: %1").arg(timeline.error));
    filling_ = false;
    return;
  }
  // Newest visit first: that is the one an engineer looks for.
  for (auto it = timeline.value->rbegin(); it != timeline.value->rend(); ++it) {
    const VisitRow& v = it->visit;
    QString what = v.engineer;
    if (!v.source.isEmpty()) what += QStringLiteral(" (%1)").arg(v.source);
    if (!v.note.isEmpty()) what += QStringLiteral(": ") + v.note;
    if (!v.endNote.isEmpty()) what += QStringLiteral(" — ") + v.endNote;
    const QString when = When(v.started) + QStringLiteral(" – ") +
                         (v.ended ? (v.ended->date() == v.started.date() ? v.ended->toString(QStringLiteral("HH:mm")) : When(*v.ended))
                                  : QStringLiteral("open"));
    auto* visit = new QTreeWidgetItem(timeline_, {when, what});
    visit->setData(0, kTypeRole, kVisitItem);
    visit->setData(0, kIdRole, v.id);
    QFont bold = visit->font(0);
    bold.setBold(true);
    visit->setFont(0, bold);
    for (const TimelineEvent& e : it->events) {
      auto* item = new QTreeWidgetItem(visit, {e.at.toString(QStringLiteral("HH:mm:ss")), e.summary});
      item->setData(0, kTypeRole, static_cast<int>(e.type));
      item->setData(0, kIdRole, e.id);
      item->setToolTip(1, e.summary);
      if (e.type == TimelineEvent::Type::kSnapshot) {
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, std::find(picked_.begin(), picked_.end(), e.id) != picked_.end() ? Qt::Checked : Qt::Unchecked);
      }
    }
    visit->setExpanded(it == timeline.value->rbegin());
  }
  auto names = store_->FigureNames(*drive);
  if (names.ok()) {
    QSignalBlocker block(figure_);
    for (const auto& [window, name] : *names.value) {
      figure_->addItem(QStringLiteral("%1: %2").arg(window, name), QStringList{window, name});
    }
    // The overshoot of the position step, where there is one: the drift an engineer asks about first.
    const int preferred = figure_->findText(QStringLiteral("overshoot"), Qt::MatchContains);
    if (preferred >= 0) figure_->setCurrentIndex(preferred);
  }
  filling_ = false;
  ShowFigure();
  UpdateButtons();
}

void HistoryWindow::TimelineItemChanged(QTreeWidgetItem* item, int column) {
  if (filling_ || column != 0 || item->data(0, kTypeRole).toInt() != static_cast<int>(TimelineEvent::Type::kSnapshot)) return;
  const HistoryId id = item->data(0, kIdRole).toLongLong();
  if (item->checkState(0) == Qt::Checked) {
    PickSnapshot(id);
  } else {
    std::erase(picked_, id);
    ShowDiff();
  }
}

void HistoryWindow::PickSnapshot(HistoryId id) {
  std::erase(picked_, id);
  picked_.push_back(id);
  if (picked_.size() > 2) picked_.erase(picked_.begin());
  // Only the picks stay ticked.
  filling_ = true;
  for (int i = 0; i < timeline_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* visit = timeline_->topLevelItem(i);
    for (int k = 0; k < visit->childCount(); ++k) {
      QTreeWidgetItem* e = visit->child(k);
      if (!(e->flags() & Qt::ItemIsUserCheckable)) continue;
      const bool on = std::find(picked_.begin(), picked_.end(), e->data(0, kIdRole).toLongLong()) != picked_.end();
      e->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    }
  }
  filling_ = false;
  ShowDiff();
}

void HistoryWindow::ShowDiff() {
  diff_->setRowCount(0);
  diffSummary_->clear();
  std::vector<SnapshotRow> rows;
  for (HistoryId id : picked_) {
    auto s = store_ ? store_->Snapshot(id) : StoreResult<std::optional<SnapshotRow>>::Fail({});
    if (s.ok() && *s.value) rows.push_back(**s.value);
  }
  pickA_->setText(rows.size() > 0 ? QStringLiteral("A: ") + SnapshotTitle(rows[0]) : QStringLiteral("A: tick a snapshot"));
  pickB_->setText(rows.size() > 1 ? QStringLiteral("B: ") + SnapshotTitle(rows[1]) : QStringLiteral("B: tick another"));
  if (rows.size() < 2) return;
  const bool hide = hideVolatile_->isChecked();
  const SnapshotDiff diff = DiffSnapshots(rows[0], rows[1]);
  const QString none = QString::fromUtf8("—");
  for (const SnapshotDiffRow& r : diff.rows) {
    if (hide && r.isVolatile) continue;
    const int at = diff_->rowCount();
    diff_->insertRow(at);
    const QString key = r.isVolatile ? r.key + QStringLiteral(" (volatile)") : r.key;
    const QStringList cells{key, r.a.value_or(none), r.b.value_or(none)};
    for (int c = 0; c < 3; ++c) {
      auto* cell = new QTableWidgetItem(cells[c]);
      if (r.changed) {
        QFont f = cell->font();
        f.setBold(true);
        cell->setFont(f);
        // The selection colour, faint: it reads on light and dark palettes alike.
        QColor mark = palette().color(QPalette::Highlight);
        mark.setAlpha(60);
        cell->setBackground(mark);
        cell->setToolTip(QStringLiteral("changed"));
      }
      diff_->setItem(at, c, cell);
    }
  }
  const int changed = diff.Changed(!hide);
  diffSummary_->setText(changed == 0 ? QStringLiteral("The two snapshots hold the same values.")
                                     : QStringLiteral("%1 parameter%2 differ%3 (in bold).")
                                           .arg(changed)
                                           .arg(changed == 1 ? QString() : QStringLiteral("s"))
                                           .arg(changed == 1 ? QStringLiteral("s") : QString()));
}

void HistoryWindow::ShowFigure() {
  const auto drive = SelectedDrive();
  const QStringList which = figure_->currentData().toStringList();
  if (!store_ || !drive || which.size() != 2) {
    plot_->SetSeries({}, QString(), QString(), 1);
    return;
  }
  auto series = store_->FigureSeries(*drive, which[0], which[1]);
  QString unit;
  int decimals = 1;
  if (series.ok() && !series.value->empty()) {
    auto capture = store_->Capture(series.value->back().captureId);
    if (capture.ok() && *capture.value) {
      for (const FigureLine& f : (*capture.value)->figures) {
        if (f.name == which[1]) {
          unit = f.unit;
          decimals = f.decimals;
        }
      }
    }
  }
  plot_->SetSeries(series.ok() ? *series.value : std::vector<FigurePoint>{}, which[1], unit, decimals);
}

void HistoryWindow::UpdateButtons() {
  export_->setEnabled(store_ && SelectedDrive());
  ghostButton_->setEnabled(ghost_ && SelectedCapture());
}

void HistoryWindow::ExportSelected() {
  if (!store_ || !drives_->currentItem()) return;
  const QString name = drives_->currentItem()->text();
  QString stem = name;
  for (QChar& c : stem) {
    if (!c.isLetterOrNumber() && c != u'-' && c != u'_') c = u'_';
  }
  const QString path = chooser_->SaveFileName(
      this, QStringLiteral("Export the history of %1").arg(name),
      QDir(StartFolder(FileKind::kHistory))
          .filePath(QStringLiteral("%1-history-%2.json").arg(stem, QDate::currentDate().toString(Qt::ISODate))),
      kFilter);
  if (path.isEmpty()) return;
  RememberFolder(FileKind::kHistory, path);
  auto done = ExportDrive(*store_, name, path);
  Notify(done.ok() ? QStringLiteral("The history of \"%1\" was exported to %2.").arg(name, QDir::toNativeSeparators(path))
                   : QStringLiteral("The history of \"%1\" was not exported: %2").arg(name, done.error));
}

void HistoryWindow::ImportFile() {
  if (!store_) return;
  const QString path = chooser_->OpenFileName(this, QStringLiteral("Import a drive's history"),
                                              StartFolder(FileKind::kHistory), kFilter);
  if (path.isEmpty()) return;
  RememberFolder(FileKind::kHistory, path);
  auto summary = ImportHistoryFile(*store_, path);
  if (!summary.ok()) {
    Notify(summary.error);
    return;
  }
  Reload();
  SelectDrive(summary.value->drive);
  Notify(summary.value->Text());
}

void HistoryWindow::OpenSelectedAsGhost() {
  const auto id = SelectedCapture();
  if (!store_ || !ghost_ || !id) return;
  auto capture = store_->Capture(*id);
  if (!capture.ok() || !*capture.value) {
    Notify(QStringLiteral("The capture cannot be read: %1").arg(capture.error));
    return;
  }
  ghost_(**capture.value);
}

}  // namespace kelvara

/*
 * Builds the History window: a searchable drive list, the chosen drive's visits and events as a
 * tree, and tabs for snapshot comparison and figure drift. The store is opened once in the
 * constructor; if opening fails, the controls stay disabled and the status line gives the reason.
 * Data flows from Search, which fills the drive list, to ShowDrive, which fills the timeline and
 * the drift pane. Ticking a snapshot goes through TimelineItemChanged or PickSnapshot into the
 * compare pane, which keeps the picks across drives. filling_ is set while the code itself changes
 * tree items, so the itemChanged handler ignores those changes.
 */
#include "windows/history/history_window.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "history/history_export.h"
#include "link/notifier.h"
#include "windows/history/figure_drift_pane.h"
#include "windows/history/snapshot_compare_pane.h"
#include "common/tool_settings.h"
#include "windows/params/file_chooser.h"

namespace kelvara {

namespace {

// Both roles are stored in column 0 of tree items, and kIdRole also on drive list items. Visit
// rows carry kVisitItem as their type; event rows carry their TimelineEvent::Type as an int.
constexpr int kIdRole = Qt::UserRole;
constexpr int kTypeRole = Qt::UserRole + 1;
constexpr int kVisitItem = -1;

// Minute precision is used for the start of a visit, and for its end when that falls on another
// day.
QString When(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm")); }

const QString kFilter = QStringLiteral("Kelvara history (*.json);;All files (*)");

}  // namespace

// All widgets are built before the store is opened, so a failed open still yields a complete
// window with its controls disabled.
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
  compare_ = new SnapshotComparePane(tabs);
  tabs->addTab(compare_, QStringLiteral("&Compare snapshots"));

  drift_ = new FigureDriftPane(tabs);
  tabs->addTab(drift_, QStringLiteral("Figure over &time"));

  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 3);
  // The drive list starts about 34 'x' widths wide and the right side 640 pixels. On resize, the
  // 1:3 stretch factors share out the change.
  split->setSizes({fontMetrics().horizontalAdvance(QLatin1Char('x')) * 34, 640});
  right->setStretchFactor(0, 3);
  right->setStretchFactor(1, 2);

  connect(search_, &QLineEdit::textChanged, this, [this] { Search(); });
  connect(drives_, &QListWidget::currentRowChanged, this, [this] { ShowDrive(); });
  // itemChanged fires for check-state changes and also for items changed in code. Tree fills
  // therefore set filling_.
  connect(timeline_, &QTreeWidget::itemChanged, this, &HistoryWindow::TimelineItemChanged);
  connect(timeline_, &QTreeWidget::currentItemChanged, this, [this] { UpdateButtons(); });
  // A double-click opens a ghost only on capture rows, and only when a ghost handler is set.
  connect(timeline_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    if (item->data(0, kTypeRole).toInt() == static_cast<int>(TimelineEvent::Type::kCapture) && ghost_) OpenSelectedAsGhost();
  });


  connect(export_, &QPushButton::clicked, this, [this] { ExportSelected(); });
  connect(import_, &QPushButton::clicked, this, [this] { ImportFile(); });
  connect(ghostButton_, &QPushButton::clicked, this, [this] { OpenSelectedAsGhost(); });

  // No URL means no store: the status line shows why, and store_ stays null.
  if (!url.url) {
    status_->setText(QStringLiteral("The service history is not used: %1.").arg(url.error));
  } else {
    HistoryOpenOptions options;
    // The folder is created only for the default SQLite location. Any other path must already
    // exist.
    options.createFolder = url.url->IsSqlite() && url.url->path == DefaultHistoryPath();
    HistoryStore::OpenResult opened = HistoryStore::Open(*url.url, options);
    if (opened.store) {
      store_ = std::move(opened.store);
      compare_->SetStore(store_.get());
      drift_->SetStore(store_.get());
      status_->setText(QStringLiteral("History: %1").arg(store_->url().Display()));
    } else {
      status_->setText(opened.error);
    }
  }
  for (QWidget* w : std::initializer_list<QWidget*>{search_, drives_, timeline_, tabs, export_, import_}) {
    w->setEnabled(store_ != nullptr);
  }
  // Runs even without a store; Search then returns at once and the panes stay empty.
  Reload();
}

HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::SetGhostHandler(GhostHandler handler) {
  ghost_ = std::move(handler);
  // An empty handler hides the button. The double-click and OpenSelectedAsGhost also do nothing
  // without one.
  ghostButton_->setVisible(static_cast<bool>(ghost_));
  UpdateButtons();
}

void HistoryWindow::SetFileChooser(std::unique_ptr<FileChooser> chooser) { chooser_ = std::move(chooser); }

const std::vector<HistoryId>& HistoryWindow::picked() const { return compare_->picked(); }

// With a notifier the text is shown without blocking. Otherwise a modal box opens on this window.
void HistoryWindow::Notify(const QString& text) {
  if (notifier_) {
    notifier_->Show({text, kCaption});  // shown without waiting: no sequence runs here
  } else {
    QMessageBox::information(this, kCaption, text);
  }
}

void HistoryWindow::Reload() { Search(); }

// Refills the drive list, keeping the current drive by its name. If that drive is gone, the first
// row is taken. If the read fails, the list is left as it was and only the status line changes.
void HistoryWindow::Search() {
  if (!store_) return;
  const QString keep = drives_->currentItem() ? drives_->currentItem()->text() : QString();
  auto hits = store_->Search(search_->text());
  if (!hits.ok()) {
    status_->setText(QStringLiteral("The history cannot be read: %1").arg(hits.error));
    return;
  }
  // Signals stay blocked while refilling, so ShowDrive runs once at the end instead of once for
  // each row change.
  QSignalBlocker block(drives_);
  drives_->clear();
  for (const SearchHit& h : *hits.value) {
    auto* item = new QListWidgetItem(h.driveName, drives_);
    item->setData(kIdRole, h.driveId);
    if (!h.where.isEmpty()) item->setToolTip(QStringLiteral("Found in: ") + h.where.join(QStringLiteral(", ")));
    // If two hits share a name, the last of them becomes current.
    if (h.driveName == keep) drives_->setCurrentItem(item);
  }
  if (!drives_->currentItem() && drives_->count() > 0) drives_->setCurrentRow(0);
  block.unblock();
  // Called even when the list ended up empty: ShowDrive then clears the panes and says no drive
  // matches.
  ShowDrive();
}

// Takes the first row with exactly this name. setCurrentRow fires currentRowChanged and so
// ShowDrive. If no row matches, the selection stays as it was.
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

// Only capture rows count; visit rows and other events give no id.
std::optional<HistoryId> HistoryWindow::SelectedCapture() const {
  QTreeWidgetItem* item = timeline_->currentItem();
  if (!item || item->data(0, kTypeRole).toInt() != static_cast<int>(TimelineEvent::Type::kCapture)) return std::nullopt;
  return item->data(0, kIdRole).toLongLong();
}

// Clears and refills the drive text, the timeline tree and the drift pane. filling_ is true
// throughout, so the checkable items created below do not reach TimelineItemChanged. drift_->Plot
// always runs after filling_ is reset, so the pane draws with the final state.
void HistoryWindow::ShowDrive() {
  filling_ = true;
  timeline_->clear();
  drift_->Clear();
  driveInfo_->clear();
  const auto drive = SelectedDrive();
  if (!store_ || !drive) {
    driveInfo_->setText(store_ ? QStringLiteral("No drive in the history matches.") : QString());
    filling_ = false;
    drift_->Plot(drive);
    UpdateButtons();
    return;
  }
  auto row = store_->DriveById(*drive);
  // Drive text is HTML-escaped because the label renders rich text. Only the name is bold.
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
  // The timeline and drift pane stay cleared, and the error goes to the status line.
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
    // Shows "yyyy-MM-dd HH:mm – HH:mm" when the visit ended on its start day, the full end when it
    // ended on another day, and "open" when it has no end yet.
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
      // Only snapshot rows can be ticked. Their tick mirrors the compare pane's picks, so picks
      // made on another drive show as ticked again when you return.
      if (e.type == TimelineEvent::Type::kSnapshot) {
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, compare_->Picked(e.id) ? Qt::Checked : Qt::Unchecked);
      }
    }
    // Only the first visit built, which is the newest, starts expanded.
    visit->setExpanded(it == timeline.value->rbegin());
  }
  // List runs before Plot so that Plot reads the preferred figure List chose.
  drift_->List(*drive);
  filling_ = false;
  drift_->Plot(drive);
  UpdateButtons();
}

// Ignores changes made while filling, changes to other columns and rows that are not snapshots.
// Unticking only removes that pick and redraws the comparison.
void HistoryWindow::TimelineItemChanged(QTreeWidgetItem* item, int column) {
  if (filling_ || column != 0 || item->data(0, kTypeRole).toInt() != static_cast<int>(TimelineEvent::Type::kSnapshot)) return;
  const HistoryId id = item->data(0, kIdRole).toLongLong();
  if (item->checkState(0) == Qt::Checked) {
    PickSnapshot(id);
  } else {
    compare_->Unpick(id);
    compare_->ShowDiff();
  }
}

// Pick may drop the oldest of two earlier picks. The loop then re-syncs every visible tick to the
// picks, so the dropped snapshot is unticked. filling_ keeps these setCheckState calls from coming
// back through TimelineItemChanged.
void HistoryWindow::PickSnapshot(HistoryId id) {
  compare_->Pick(id);
  // Only the picks stay ticked.
  filling_ = true;
  for (int i = 0; i < timeline_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* visit = timeline_->topLevelItem(i);
    for (int k = 0; k < visit->childCount(); ++k) {
      QTreeWidgetItem* e = visit->child(k);
      if (!(e->flags() & Qt::ItemIsUserCheckable)) continue;
      e->setCheckState(0, compare_->Picked(e->data(0, kIdRole).toLongLong()) ? Qt::Checked : Qt::Unchecked);
    }
  }
  filling_ = false;
  compare_->ShowDiff();
}

void HistoryWindow::UpdateButtons() {
  // Export needs a store and a chosen drive. The ghost button needs a handler and a capture row as
  // current item.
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
  // An empty path means the dialog was cancelled: no folder is remembered and nothing is exported.
  if (path.isEmpty()) return;
  RememberFolder(FileKind::kHistory, path);
  // The export is made by drive name, not by the id held in the list.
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
  // After a successful import, the list is reread and the imported drive is selected by name.
  // Selecting it shows that drive's timeline.
  Reload();
  SelectDrive(summary.value->drive);
  Notify(summary.value->Text());
}

void HistoryWindow::OpenSelectedAsGhost() {
  const auto id = SelectedCapture();
  if (!store_ || !ghost_ || !id) return;
  auto capture = store_->Capture(*id);
  // A failed read and a capture that is not there both end in a notice instead of a ghost.
  if (!capture.ok() || !*capture.value) {
    Notify(QStringLiteral("The capture cannot be read: %1").arg(capture.error));
    return;
  }
  ghost_(**capture.value);
}

}  // namespace kelvara

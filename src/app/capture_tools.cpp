/*
 * Adds a figure strip and an Export menu to a chart window. The constructor builds the strip,
 * registers the menu's shortcuts on the window, and places the strip under a fixed-size window or
 * into its layout. CaptureShown is called per capture: it keeps the old figures in before_,
 * fetches new ones through spec_, redraws the labels with their change, and hands a CaptureRecord
 * to onCapture_. The export actions write the capture CSV, plus a tries file when the window has
 * tries, or a PNG of the chart, and report failures through the notifier.
 */
#include "app/capture_tools.h"

#include <QAction>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QToolButton>
#include <QWidget>

#include <limits>

#include "app/app_context.h"
#include "app/text_fit.h"
#include "common/atomic_write.h"
#include "common/path_text.h"
#include "common/tool_settings.h"
#include "common/tool_version.h"
#include "link/drive_link.h"
#include "link/notifier.h"
#include "tuning/tries_export.h"

namespace kelvara {

namespace {

constexpr int kColumns = 2;

}  // namespace

// An empty array means failure: a null image and a failed encoding both return {}, which
// WritePngFile turns into its own message.
QByteArray PngBytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (image.isNull() || !image.save(&buffer, "PNG")) return {};
  return bytes;
}

std::optional<QString> WritePngFile(const QString& path, const QImage& image) {
  const QByteArray bytes = PngBytes(image);
  if (bytes.isEmpty()) {
    return QStringLiteral("Cannot write \"%1\": the picture could not be encoded").arg(ShownPath(path));
  }
  return WriteFileAtomically(path, bytes);
}

KeyClaim::KeyClaim(QList<QKeySequence> keys, QObject* parent) : QObject(parent), keys_(std::move(keys)) {}

// Only ShortcutOverride is handled. For a claimed key the event is ignored, so the widget does not
// take the key, and true is returned, so the widget never sees it.
bool KeyClaim::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::ShortcutOverride) return QObject::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  // The keypad modifier is dropped so the number-pad form of a key matches the same shortcut.
  const QKeySequence pressed(QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())));
  if (!keys_.contains(pressed)) return QObject::eventFilter(watched, event);
  // Not taken by the widget: the shortcut map gets the key.
  key->ignore();
  return true;
}

CaptureTools::CaptureTools(QWidget* window, AppContext& ctx, CaptureToolsSpec spec)
    : QObject(window), window_(window), ctx_(ctx), spec_(std::move(spec)) {
  strip_ = new QWidget(window);
  strip_->setObjectName(QStringLiteral("FigureStrip"));
  strip_->setAccessibleName(QStringLiteral("Step figures"));
  auto* row = new QHBoxLayout(strip_);
  row->setContentsMargins(4, 2, 4, 2);
  row->setSpacing(6);
  grid_ = new QGridLayout;
  grid_->setHorizontalSpacing(12);
  grid_->setVerticalSpacing(0);
  row->addLayout(grid_, 1);

  export_ = new QToolButton(strip_);
  export_->setObjectName(QStringLiteral("ExportButton"));
  export_->setText(QStringLiteral("Export"));
  export_->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(export_);
  QAction* csv = menu->addAction(QStringLiteral("Save capture as CSV…"), this, &CaptureTools::ExportCsvAsked);
  csv->setObjectName(QStringLiteral("ExportCsv"));
  csv->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
  QAction* png = menu->addAction(QStringLiteral("Save chart as PNG…"), this, &CaptureTools::ExportPngAsked);
  png->setObjectName(QStringLiteral("ExportPng"));
  png->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
  QAction* ghost = menu->addAction(QStringLiteral("Show previous capture"), this, &CaptureTools::ToggleGhost);
  ghost->setObjectName(QStringLiteral("GhostToggle"));
  ghost->setCheckable(true);
  // The action is checked when the window gives no getter.
  ghost->setChecked(!spec_.ghostShown || spec_.ghostShown());
  ghost->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
  export_->setMenu(menu);
  row->addWidget(export_, 0, Qt::AlignTop);
  // Each key is registered once, by its action, which the menu shows and the window holds: a
  // second registration of the same key (a shortcut beside the action) makes Qt call the key
  // ambiguous and neither fires. The window's context: anywhere in its workspace child.
  QList<QKeySequence> keys;
  for (QAction* a : {csv, png, ghost}) {
    a->setShortcutContext(Qt::WindowShortcut);
    window->addAction(a);
    keys << a->shortcut();
  }
  // The text boxes' own editing keys (Ctrl+E is "end of line" on X11) yield to the window's.
  auto* claim = new KeyClaim(keys, this);
  // The filter goes on the children that exist at construction.
  for (QWidget* w : window->findChildren<QWidget*>()) w->installEventFilter(claim);

  // The strip's own Resize and Show events re-fit the figure font through eventFilter.
  strip_->installEventFilter(this);
  ShowFigures();
  // ShowFigures runs first so the placeholder labels give the strip its final height before it is
  // placed.
  const int stripHeight = strip_->sizeHint().height();
  if (spec_.growFixedWindow) {
    const QSize before = window->size();
    // The strip sits under the existing content and the window grows by its height: a 400x300
    // window with a 40-pixel strip becomes 400x340.
    strip_->setGeometry(0, before.height(), before.width(), stripHeight);
    window->setFixedSize(before.width(), before.height() + stripHeight);
  } else if (QLayout* layout = window->layout()) {
    layout->addWidget(strip_);
  }
}

void CaptureTools::CaptureShown() {
  if (!spec_.figures) return;
  // Earlier figures are kept only once a capture exists, so the first capture has nothing to
  // compare against.
  if (hasCapture_) before_ = now_;
  now_ = spec_.figures();
  hasCapture_ = true;
  ShowFigures();
  if (onCapture_) onCapture_(RecordNow(), now_);
}

void CaptureTools::ShowFigures() {
  // Before the first capture: the names with "—", so the strip keeps its size.
  std::vector<FigureLine> lines = now_;
  // The spec's figures are fetched here only for their names; their values are reset.
  if (!hasCapture_ && spec_.figures) {
    lines = spec_.figures();
    for (FigureLine& l : lines) l.value.reset();
  }
  // Labels are only added, never removed; labels beyond the current lines are cleared below, so
  // the grid keeps its rows.
  while (labels_.size() < lines.size()) {
    auto* label = new QLabel(strip_);
    label->setObjectName(QStringLiteral("Figure%1").arg(labels_.size()));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The columns share the window's width; a text too long for its column shrinks.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setMinimumWidth(1);
    const int i = static_cast<int>(labels_.size());
    // With two columns, label 3 goes to row 1, column 1.
    grid_->addWidget(label, i / kColumns, i % kColumns);
    labels_.push_back(label);
  }
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    if (i >= lines.size()) {
      labels_[i]->clear();
      continue;
    }
    std::optional<FigureLine> before;
    // A change is shown only when the previous capture has a figure of the same name at the same
    // position.
    if (hasCapture_ && i < before_.size() && before_[i].name == lines[i].name) before = before_[i];
    QString text = FigureText(lines[i]);
    const QString change = ChangeText(lines[i], before);
    if (!change.isEmpty()) text += QStringLiteral("  ") + change;
    labels_[i]->setText(text);
    labels_[i]->setAccessibleName(text);
  }
  FitFigureFont();
}

void CaptureTools::FitFigureFont() {
  // One font for every figure, the largest in which the longest fits its column: figures of
  // different sizes would read as different in weight.
  if (!strip_->isVisible()) return;  // not laid out yet: the columns have no width
  QStringList texts;
  // room becomes the narrowest text room among labels wider than 1 pixel; narrower ones count as
  // not laid out.
  int room = std::numeric_limits<int>::max();
  for (QLabel* l : labels_) {
    texts << l->text();
    if (l->width() > 1) room = std::min(room, LabelTextRoom(l).width());
  }
  if (room == std::numeric_limits<int>::max()) return;  // not laid out yet
  // The box given is that narrowest room, one line of the strip's font high.
  const QFont font = FontToFit(strip_->font(), texts, QSize(room, QFontMetrics(strip_->font()).height()));
  for (QLabel* l : labels_) l->setFont(font);
}

bool CaptureTools::eventFilter(QObject* watched, QEvent* event) {
  if (watched == strip_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
    FitFigureFont();
  }
  return QObject::eventFilter(watched, event);
}

std::optional<WindowCapture> CaptureTools::LastCapture() const {
  // Returns nullopt unless the window still exists and the spec reports that a capture has been
  // taken.
  if (!window_ || !spec_.captured || !spec_.captured()) return std::nullopt;
  WindowCapture capture;
  capture.window = window_->windowTitle();
  capture.figures = FigureTextsShown();
  // With no label texts, the spec's figures supply them.
  if (capture.figures.isEmpty() && spec_.figures) capture.figures = FigureTexts(spec_.figures());
  if (spec_.shown) capture.image = spec_.shown();
  if (const tuning::TriesTable* tries = Tries()) capture.tries = tuning::TriesReportLines(*tries);
  return capture;
}

QStringList CaptureTools::FigureTextsShown() const {
  QStringList out;
  for (QLabel* l : labels_) out << l->text();
  return out;
}

CaptureRecord CaptureTools::RecordNow() const {
  // The window's own record is the base; the tool, time, port, window name and figures are then
  // overwritten.
  CaptureRecord r = spec_.record ? spec_.record() : CaptureRecord{};
  r.tool = ToolVersionText();
  r.taken = QDateTime::currentDateTime();
  r.port = ctx_.link.line().portName;
  r.window = spec_.windowName;
  r.figures.clear();
  // Figures come from now_, not from the labels, whose text also carries the change.
  for (const FigureLine& l : now_) r.figures << FigureText(l);
  return r;
}

const tuning::TriesTable* CaptureTools::Tries() const {
  const tuning::TriesTable* tries = spec_.tries ? spec_.tries() : nullptr;
  // A table with no rows counts as none, so no empty tries file is written.
  return tries && !tries->rows().empty() ? tries : nullptr;
}

std::optional<QString> CaptureTools::WriteTries(const QString& capturePath) const {
  const tuning::TriesTable* tries = Tries();
  if (!tries) return std::nullopt;
  // The tries go to the path TriesCsvPath derives from the capture's. The error is worded as a
  // clause that the caller's message completes.
  if (auto error = tuning::WriteTriesCsv(capturePath, spec_.windowName, *tries)) {
    return QStringLiteral("its tuning tries were not saved to %1: %2")
        .arg(ShownPath(tuning::TriesCsvPath(capturePath)), *error);
  }
  return std::nullopt;
}

std::optional<QString> CaptureTools::ExportCsv(const QString& path) const {
  if (!hasCapture_) return QStringLiteral("There is no capture to save yet.");
  // Tries are written only after the capture itself was written.
  if (auto error = WriteCaptureCsv(path, RecordNow())) return error;
  return WriteTries(path);
}

std::optional<QString> CaptureTools::ExportPng(const QString& path) const {
  if (!spec_.image) return QStringLiteral("This window has no chart.");
  // The image is requested at twice the device pixel ratio: on a screen with ratio 1.5 the factor
  // is 3.
  return WritePngFile(path, spec_.image(2.0 * (window_ ? window_->devicePixelRatioF() : 1.0)));
}

void CaptureTools::ExportCsvAsked() {
  if (!window_) return;
  // The capture as it is now: taken before the dialog, while the next refresh may come in.
  if (!hasCapture_) {
    ctx_.notifier.Show({QStringLiteral("There is no capture to save yet."), QStringLiteral("Export"),
                        MessageIcon::Information});
    return;
  }
  // The default file name uses the record's own timestamp, so the name and the saved record agree.
  const CaptureRecord record = RecordNow();
  const QString stamp = record.taken.toString(QStringLiteral("yyyyMMdd-HHmmss"));
  const QString path = QFileDialog::getSaveFileName(
      window_, QStringLiteral("Save capture as CSV"),
      QDir(StartFolder(FileKind::kCaptures)).filePath(QStringLiteral("capture-%1.csv").arg(stamp)),
      QStringLiteral("CSV files (*.csv)"));
  // An empty path means the dialog was cancelled; nothing is written or remembered.
  if (path.isEmpty()) return;
  RememberFolder(FileKind::kCaptures, path);
  if (auto error = WriteCaptureCsv(path, record)) {
    ctx_.notifier.Show({QStringLiteral("The capture was not saved to %1: %2. Nothing else was changed.").arg(ShownPath(path), *error),
                        QStringLiteral("Export"), MessageIcon::Exclamation});
    return;
  }
  // A failed tries file leaves the saved capture in place, and the message reports both outcomes.
  if (auto error = WriteTries(path)) {
    ctx_.notifier.Show({QStringLiteral("The capture was saved to %1, but %2.").arg(ShownPath(path), *error),
                        QStringLiteral("Export"), MessageIcon::Exclamation});
  }
}

void CaptureTools::ExportPngAsked() {
  if (!window_ || !spec_.image) return;
  const QImage image = spec_.image(2.0 * window_->devicePixelRatioF());  // as it is now
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  const QString path = QFileDialog::getSaveFileName(
      window_, QStringLiteral("Save chart as PNG"),
      QDir(StartFolder(FileKind::kCaptures)).filePath(QStringLiteral("chart-%1.png").arg(stamp)),
      QStringLiteral("PNG pictures (*.png)"));
  if (path.isEmpty()) return;
  RememberFolder(FileKind::kCaptures, path);
  if (auto error = WritePngFile(path, image)) {
    ctx_.notifier.Show({QStringLiteral("The chart was not saved to %1: %2.").arg(ShownPath(path), *error),
                        QStringLiteral("Export"), MessageIcon::Exclamation});
  }
}

void CaptureTools::ToggleGhost() {
  if (!spec_.setGhostShown) return;
  // Flips the window's current state; with no getter, the toggle always turns the previous capture
  // on.
  const bool shown = spec_.ghostShown ? !spec_.ghostShown() : true;
  spec_.setGhostShown(shown);
  // The menu's check mark, found by object name, follows the new state.
  if (QAction* a = export_->menu()->findChild<QAction*>(QStringLiteral("GhostToggle"))) a->setChecked(shown);
}

}  // namespace kelvara

#pragma once
// What a chart window adds for keeping and judging its captures: the step figures of the
// capture on screen, each with its change from the capture before, as a strip of real text
// below the window's own controls; the previous capture as a ghost (Ctrl+G shows or hides
// it); and export of the capture as CSV (Ctrl+E) and of the chart as PNG (Ctrl+Shift+E), also
// from the strip's Export button, since a right click on the chart belongs to its zoom.
#include <QImage>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "app/window_host.h"
#include "trace/capture_csv.h"
#include "trace/figure_text.h"
#include "tuning/tries_table.h"

class QGridLayout;
class QLabel;
class QToolButton;
class QWidget;

namespace kelvara {

struct AppContext;

// The picture encoded as PNG; empty when it cannot be.
QByteArray PngBytes(const QImage& image);
// The picture as a PNG file, through the one writer (common/atomic_write.h); nullopt on
// success, else the reason.
std::optional<QString> WritePngFile(const QString& path, const QImage& image);

// Keeps a window's keys from its text boxes: a box asked whether it wants one of `keys` (the
// shortcut override) declines, so the key reaches the window's action.
class KeyClaim : public QObject {
 public:
  KeyClaim(QList<QKeySequence> keys, QObject* parent);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QList<QKeySequence> keys_;
};

struct CaptureToolsSpec {
  QString windowName;  // "Position Tuning"
  // The figures of the capture now on screen.
  std::function<std::vector<FigureLine>()> figures;
  // The capture on screen: channels, trace time, sample period and parameters in force. A
  // copy, taken when asked: the next refresh may already be arriving.
  std::function<CaptureRecord()> record;
  // The chart as on screen, at a device pixel ratio.
  std::function<QImage(qreal devicePixelRatio)> image;
  std::function<void(bool)> setGhostShown;
  std::function<bool()> ghostShown;
  // Whether the window has a capture on screen, and the chart as it is on screen: what its
  // host hands on as the window's last capture.
  std::function<bool()> captured;
  std::function<QImage()> shown;
  // The tuning assistant's tries in this window (nullptr or empty: none): exported beside the
  // capture's CSV and handed on with the capture.
  std::function<const tuning::TriesTable*()> tries;
  // True: the window has a fixed size and grows by the strip; false: the strip joins the
  // bottom of the window's layout.
  bool growFixedWindow = true;
};

class CaptureTools : public QObject, public CaptureSource {
  Q_OBJECT

 public:
  CaptureTools(QWidget* window, AppContext& ctx, CaptureToolsSpec spec);

  // The capture on screen with the figures as the strip shows them.
  std::optional<WindowCapture> LastCapture() const override;

  // A new capture is on screen: its figures replace the last ones, which become "before".
  void CaptureShown();

  // Export without a dialog; nullopt on success, else the reason. The CSV export writes the
  // window's tries beside the capture ("<name>-tries.csv") when it has any.
  std::optional<QString> ExportCsv(const QString& path) const;
  std::optional<QString> ExportPng(const QString& path) const;

  // Told of each new capture once its figures are shown, with the record an export writes.
  using CaptureListener = std::function<void(const CaptureRecord&, const std::vector<FigureLine>&)>;
  void OnCapture(CaptureListener listener) { onCapture_ = std::move(listener); }

  QWidget* strip() const { return strip_; }
  QStringList FigureTextsShown() const;

 private:
  void ExportCsvAsked();
  void ExportPngAsked();
  void ToggleGhost();
  void ShowFigures();
  void FitFigureFont();
  bool eventFilter(QObject* watched, QEvent* event) override;
  CaptureRecord RecordNow() const;
  const tuning::TriesTable* Tries() const;
  // The window's tries beside a capture's CSV, when it has any; nullopt on success.
  std::optional<QString> WriteTries(const QString& capturePath) const;

  QPointer<QWidget> window_;
  AppContext& ctx_;
  CaptureToolsSpec spec_;
  QWidget* strip_ = nullptr;
  QGridLayout* grid_ = nullptr;
  QToolButton* export_ = nullptr;
  std::vector<QLabel*> labels_;
  std::vector<FigureLine> now_;
  std::vector<FigureLine> before_;
  bool hasCapture_ = false;
  CaptureListener onCapture_;
};

}  // namespace kelvara

#pragma once
// The main window as the child windows see it: it shows and finds the other windows, and it
// hands on what a chart window has on screen.
//
// A window with a chart provides its captures by holding a CaptureSource among its children
// (its capture tools, app/capture_tools.h, are one); whoever wants a window's capture (the
// service report) asks the host for it by the window's kind, and never needs the window's
// class or the names of its controls.
#include <QImage>
#include <QStringList>

#include <optional>

class QWidget;

namespace kelvara {

enum class WindowKind {
  PortConfig,
  PositionTuning,
  ErrorCheck,
  Monitor,
  CurrentTuning,
  AccessGate,
  RegisterWatch,
  ProductInfo,
  Contact,
  ParameterLoad,     // a parameter file beside the drive's values, to write the changes
  ParameterCompare,  // two parameter files side by side
  History,           // the service history (reads its store only)
};

// A window that goes only after a last exchange with the drive: it refuses the first close
// request and closes itself once that exchange is done.
class ClosesAfterExchange {
 public:
  virtual ~ClosesAfterExchange() = default;
  // True once its closing exchange is under way.
  virtual bool ClosingAfterExchange() const = 0;
};

// The last capture a chart window has on screen.
struct WindowCapture {
  QString window;       // the window's caption
  QStringList figures;  // its step figures, as the window shows them beside its chart
  QImage image;         // the chart as on screen
  QStringList tries;    // the tuning assistant's tries in this window, one line each
};

// What a chart window offers its host; a child object of the window.
class CaptureSource {
 public:
  virtual ~CaptureSource() = default;
  // Nullopt until the window has a capture to show.
  virtual std::optional<WindowCapture> LastCapture() const = 0;
};

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // Shows the window of that kind, or brings it to the front when it is open already.
  // Returns nullptr when this build has no such window.
  virtual QWidget* ShowChild(WindowKind kind) = 0;
  virtual QWidget* FindChild(WindowKind kind) const = 0;
  // The capture the open window of that kind has on screen; nullopt when the window is not
  // open, has no chart, or has no capture yet.
  virtual std::optional<WindowCapture> Capture(WindowKind kind) const = 0;
};

}  // namespace kelvara

#pragma once
// The main window as the child windows see it: it shows and finds the other windows.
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

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // Shows the window of that kind, or brings it to the front when it is open already.
  // Returns nullptr when this build has no such window.
  virtual QWidget* ShowChild(WindowKind kind) = 0;
  virtual QWidget* FindChild(WindowKind kind) const = 0;
};

}  // namespace kelvara

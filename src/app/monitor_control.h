#pragma once
// What the main window's "Digital_monitor" command needs of the monitor window.
namespace kelvara {

class MonitorControl {
 public:
  virtual ~MonitorControl() = default;
  virtual bool PollingEnabled() const = 0;
  virtual void SetPollingEnabled(bool enabled) = 0;
};

}  // namespace kelvara

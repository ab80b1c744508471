#pragma once
namespace kelvara {

class MainWindow;

// Gives the main window the factory of the position tuning window.
void RegisterPositionTuningWindow(MainWindow& window);

}  // namespace kelvara

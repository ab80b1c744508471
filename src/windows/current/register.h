#pragma once
namespace kelvara {

class MainWindow;

// Gives the main window the factory of the current tuning window(s).
void RegisterCurrentTuningWindow(MainWindow& window);

}  // namespace kelvara

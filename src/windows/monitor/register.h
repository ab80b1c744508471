#pragma once
namespace kelvara {

class MainWindow;

// Gives the main window the factory of the digital monitor window(s).
void RegisterMonitorWindow(MainWindow& window);

}  // namespace kelvara

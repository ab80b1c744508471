#pragma once
namespace kelvara {

class MainWindow;

// Gives the main window the factory of the error check window(s).
void RegisterErrorCheckWindow(MainWindow& window);

}  // namespace kelvara

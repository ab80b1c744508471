#pragma once
namespace kelvara {

class MainWindow;

// Gives the main window the factories of the child windows this build has.
void RegisterWindows(MainWindow& window);

}  // namespace kelvara

#pragma once
namespace kelvara {

class MainWindow;

// Gives the main window the History window and its item at the end of the Option menu.
void RegisterHistoryWindow(MainWindow& window);

}  // namespace kelvara

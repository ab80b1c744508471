#pragma once
namespace kelvara {

class MainWindow;

// Gives the main window the factory of the access code gate, register watch and information window(s).
void RegisterAuxiliaryWindows(MainWindow& window);

}  // namespace kelvara

#pragma once
// A capture from the service history shown as the ghost of its chart window ("compare with
// commissioning day"): the window is opened as its menu command opens it, or brought to the
// front, and the capture stays faintly behind the window's own until another replaces it.
namespace kelvara {

class MainWindow;
struct StoredCapture;

void ShowStoredCapture(MainWindow& main, const StoredCapture& capture);

}  // namespace kelvara

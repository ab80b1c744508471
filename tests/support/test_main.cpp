// Shared test main: a QApplication on the offscreen platform, so that widget tests run
// without a display.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  // The main window records each visit into the service history's default file, under
  // $XDG_DATA_HOME: a folder of this run's own, never the user's history.
  QTemporaryDir data;
  if (data.isValid()) qputenv("XDG_DATA_HOME", data.path().toUtf8());
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

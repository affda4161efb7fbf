// The Qt tests share one QApplication, which has to be gone before the
// program's static objects are destroyed.
#include <QApplication>

#include <gtest/gtest.h>

#include "testing/privatetemp.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  parvane_testing::EnterPrivateTempFolder();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}

// The main function of a test program that drives Qt forms: one
// application object on the offscreen platform for all tests, and a helper
// that keeps a screenshot of a window in build/artifacts/.  Include it in
// exactly one source file of the program.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>
#include <string>

#ifndef CW_ARTIFACTS_DIR
#define CW_ARTIFACTS_DIR "artifacts"
#endif

// Saves the window as CW_ARTIFACTS_DIR/<name>.png; returns the path.
inline std::string SaveScreenshot(QWidget* window, const std::string& name) {
  QDir().mkpath(CW_ARTIFACTS_DIR);
  const std::string path = std::string(CW_ARTIFACTS_DIR) + "/" + name + ".png";
  window->show();
  QApplication::processEvents();
  QPixmap shot = window->grab();
  EXPECT_FALSE(shot.isNull()) << name;
  EXPECT_TRUE(shot.save(QString::fromStdString(path), "PNG")) << path;
  return path;
}

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

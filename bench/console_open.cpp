// The console's start over a tools folder (for bench_console.sh):
//
//   console_open <tools folder>            builds the main window, which reads
//                                          the settings and fills the project
//                                          list, prints the number of rows
//   console_open <tools folder> <seconds>  then shows it and lets it idle that
//                                          long, and prints the CPU time the
//                                          idle window used (its 500 ms status
//                                          timer), in milliseconds
#include <sys/resource.h>

#include <QApplication>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/main_form.h"
#include "platform/paths.h"

namespace {
double CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <tools folder> [seconds]\n", argv[0]);
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  SetToolsFolder(argv[1]);
  QApplication app(argc, argv);
  TQXOMainForm form;
  std::printf("rows %d\n", form.findChild<QTreeWidget*>("ListView")->topLevelItemCount());
  if (argc < 3) return 0;
  form.show();
  QApplication::processEvents();
  const double before = CpuMs();
  QTimer::singleShot(std::atoi(argv[2]) * 1000, &app, &QApplication::quit);
  app.exec();
  std::printf("idle cpu ms %.1f over %s s\n", CpuMs() - before, argv[2]);
  return 0;
}

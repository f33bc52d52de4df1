// CVSWickOption, the configuration console.
//
//   CVSWickOption          the main window
//   CVSWickOption -i       save the settings, install and start the service
//   CVSWickOption -u       stop and remove the service
// (a switch may also begin with "/", in any case).  With a switch the
// program ends with status 0 when every step succeeded, else 1.
#include <QApplication>
#include <cctype>
#include <string>

#include "console/main_form.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  char which = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.size() == 2 && (a[0] == '-' || a[0] == '/')) {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(a[1])));
      if (c == 'i' || c == 'u') which = c;
    }
  }
  TQXOMainForm form;
  if (which) return form.RunSwitch(which) ? 0 : 1;
  form.show();
  return app.exec();
}

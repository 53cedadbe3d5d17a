#include <QApplication>
#include <QLocale>

#include "engine/model_state.h"
#include "ui/main_window.h"

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Rendalyx 2D");
  // The user's own decimal separator is the program's at start-up; reading a
  // CSV file switches it to the file's style.
  const QString point = QLocale::system().decimalPoint();
  Model.Numbers.DecimalSeparator = point == "," ? ',' : '.';
  Model.Numbers.ThousandSeparator = Model.Numbers.DecimalSeparator == ',' ? '.' : ',';
  TForm1 form;
  form.show();
  return app.exec();
}

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Rendalyx 2D");
  QMainWindow window;
  window.setWindowTitle("Rendalyx 2D 3.2.1");
  window.resize(1059, 608);
  window.show();
  return app.exec();
}

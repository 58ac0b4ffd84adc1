// The program's entry point: the Qt application, then the application object's start and end.
#include <QApplication>

int AfxWinMain();

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // Hiding or closing windows never ends the program: the application object decides.
  QApplication::setQuitOnLastWindowClosed(false);
  return AfxWinMain();
}

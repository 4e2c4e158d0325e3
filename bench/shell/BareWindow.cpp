// The yardstick for the program's start: a bare Qt window of 123 plain buttons.
#include <QApplication>
#include <QGridLayout>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("bare123"));
  auto* grid = new QGridLayout(&window);  // owned by the window, as are the buttons
  for (int i = 0; i < 123; ++i) grid->addWidget(new QPushButton(QString::number(3600 + i)), i / 8, i % 8);
  window.show();
  return app.exec();
}

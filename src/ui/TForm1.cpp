#include "ui/TForm1.h"

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Voltaro Setup"));
    setCentralWidget(new QWidget(this));
    setFixedSize(kClientWidth, kClientHeight);
}

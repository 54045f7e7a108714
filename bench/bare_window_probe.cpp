// SPDX-License-Identifier: MIT
// The toolkit's own floor for start-up: a bare Qt Widgets window (a label and a button in a layout,
// 720 x 560) measured as the start-up probe measures the program's window, from the process's start
// to its first paint.
#include "bench/first_paint.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(720, 560);
    auto* column = new QVBoxLayout(&window);
    column->addWidget(new QLabel(QStringLiteral("Halvorn")));
    column->addWidget(new QPushButton(QStringLiteral("OK")));
    halvorn::bench::FirstPaint probe;
    window.installEventFilter(&probe);
    window.show();
    return app.exec();
}

// The program on Linux: the UI toolkit, the application's first screen, and its event loop.
#include "main/main.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const std::unique_ptr<QWidget> window = norvu::main(QApplication::arguments());
    return QApplication::exec();
}

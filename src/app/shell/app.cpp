#include "app/shell/app.h"

#include <QApplication>

namespace Tarrow::App {

int Main(int argc, char** argv) {
    QApplication app(argc, argv);
    return 0;
}

}  // namespace Tarrow::App

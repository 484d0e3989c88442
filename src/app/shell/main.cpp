/*
 * Hands the command line to the application and returns its exit code.
 */
#include "app/shell/app.h"

int main(int argc, char** argv) {
    return Tarrow::App::Main(argc, argv);
}

/*
 * Runs the barcode helper application with the command line, returning its status.
 */
#include "barcode_helper/App.h"

int main(int argc, char** argv) {
    barcode::App app;
    return app.Main(argc, argv);
}

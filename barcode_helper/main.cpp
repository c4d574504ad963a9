#include "barcode_helper/App.h"

int main(int argc, char** argv) {
    App app;
    return app.Main(argc, argv);
}

// Senvolai1IOHelper: the background helper that drives an i1Pro, alone or on an i1iO table.

#include "i1io_helper/App.h"

int main(int argc, char** argv) {
    i1io::App app(SENVOLA_BUILD_STAGE);
    return app.Main(argc, argv);
}

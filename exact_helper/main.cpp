// SenvolaEXactHelper: drives an eXact instrument for the main application, which starts it.

#include "exact_helper/App.h"

int main(int argc, char** argv) {
    exact::App app(SENVOLA_BUILD_STAGE);
    return app.Main(argc, argv);
}

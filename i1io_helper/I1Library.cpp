/*
 * Each library's path is looked up once, at its first call, and kept for the program's life.
 */
#include "i1io_helper/I1Library.h"

namespace i1io::i1lib {

const std::string& ProLibraryPath() {
    static const std::string path = rt::VendorLibraryPath("libi1Pro.so");
    return path;
}

const std::string& IOLibraryPath() {
    static const std::string path = rt::VendorLibraryPath("libi1iO.so");
    return path;
}

}  // namespace i1io::i1lib

#include "i1io_helper/I1Library.h"

namespace i1lib {

std::string ProLibraryPath() { return rt::VendorLibraryPath("libi1Pro.so"); }

std::string IOLibraryPath() { return rt::VendorLibraryPath("libi1iO.so"); }

}  // namespace i1lib

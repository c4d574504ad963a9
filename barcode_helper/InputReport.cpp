/*
 * Cuts the text out of one received report, clamping the declared length to the bytes received.
 */
#include "barcode_helper/InputReport.h"

#include <algorithm>
#include <cstddef>

namespace barcode {

std::string_view ReportText(std::span<const unsigned char> report) {
    constexpr size_t kTextStart = 2;
    if (report.size() < kTextStart) {
        return {};
    }
    // A length byte of 6 declares 5 text bytes.
    size_t declared = report[1] == 0 ? 0 : report[1] - 1u;
    size_t length = std::min(declared, report.size() - kTextStart);
    return {reinterpret_cast<const char*>(report.data() + kTextStart), length};
}

}  // namespace barcode

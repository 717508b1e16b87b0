// Feeds arbitrary bytes to the .xls reader: it must either return a workbook
// or throw xl::Error, never crash, hang, leak or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "xls/Xls.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)xl::xls::LooksLikeXls(bytes);
    try {
        const xl::Workbook wb = xl::xls::Read(bytes);
        // Whatever was read must also be writable, or fail cleanly.
        (void)xl::xls::Write(wb);
    } catch (const xl::Error&) {
    }
    return 0;
}

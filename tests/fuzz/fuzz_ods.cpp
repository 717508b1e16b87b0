// Arbitrary bytes as an .ods workbook.  A whole archive rarely survives
// mutation (every entry carries a CRC), so the first byte picks what the
// rest is: the archive itself, content.xml packed with a valid mimetype for
// the reader, or content.xml handed to the update in place, which patches
// its first table as text.

#include <zip.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "CellText.h"
#include "Ods.h"
#include "OdsElements.h"

namespace {

std::string Pack(const std::vector<std::pair<std::string, std::string>>& parts)
{
    std::string out;
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
    if (!src) return out;
    zip_source_keep(src);
    zip_t* z = zip_open_from_source(src, ZIP_TRUNCATE, &err);
    if (!z) {
        zip_source_free(src);
        zip_source_free(src);
        return out;
    }
    for (const auto& [name, data] : parts) {
        zip_source_t* part = zip_source_buffer(z, data.data(), data.size(), 0);
        zip_int64_t idx = zip_file_add(z, name.c_str(), part, 0);
        if (idx < 0) {
            zip_source_free(part);
            continue;
        }
        zip_set_file_compression(z, zip_uint64_t(idx), ZIP_CM_STORE, 0);
    }
    if (zip_close(z) == 0 && zip_source_open(src) == 0) {
        zip_source_seek(src, 0, SEEK_END);
        zip_int64_t size = zip_source_tell(src);
        zip_source_seek(src, 0, SEEK_SET);
        if (size > 0) {
            out.resize(std::size_t(size));
            zip_int64_t got = zip_source_read(src, out.data(), zip_uint64_t(size));
            out.resize(got > 0 ? std::size_t(got) : 0);
        }
        zip_source_close(src);
    } else {
        zip_discard(z);
    }
    zip_source_free(src);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        (void)xl::ods::LooksLikeOds(rest);
        break;
    case 1:
        rest = Pack({{"mimetype", std::string(xl::ods::kMimetype)}, {"content.xml", rest}});
        break;
    case 2: {
        xl::ods::CellChanges changes;
        changes[{0, 0}] = xl::Value::Text("1234567");
        changes[{std::int32_t(data[0]), 1}] = xl::Value::Number(42);
        changes[{3, 2}] = xl::Value{};
        std::string out;
        (void)xl::ods::PatchFirstTable(rest, changes, out);
        return 0;
    }
    }
    try {
        xl::ods::Original original;
        xl::Workbook wb = xl::ods::Read(rest, &original);
        for (const auto& sheet : wb.sheets)
            for (const auto& [pos, cell] : sheet.cells) {
                try {
                    (void)xl::CellText(cell.value);
                } catch (const xl::Error&) {
                }
            }
    } catch (const xl::Error&) {
    }
    return 0;
}

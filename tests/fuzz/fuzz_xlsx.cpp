// Arbitrary bytes as an .xlsx workbook.  A whole archive rarely survives
// mutation (every entry carries a CRC), so the first byte picks what the
// rest is: the archive itself, or one XML part that is packed together with
// fixed, valid other parts so that the XML readers see the mutations.

#include <zip.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "CellText.h"
#include "Workbook.h"
#include "xlsx/Xlsx.h"

namespace {

const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string RootRels()
{
    return std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                       "<Relationship Id=\"rId1\" Type=\"") + kRel + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
}

std::string WorkbookRels()
{
    return std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                       "<Relationship Id=\"rId1\" Type=\"") + kRel + "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                       "<Relationship Id=\"rId2\" Type=\"" + kRel + "styles\" Target=\"styles.xml\"/>"
                       "<Relationship Id=\"rId3\" Type=\"" + kRel + "sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
}

const char* kWorkbook =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheets><sheet name=\"Лист1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
const char* kSheet =
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
    "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\"><v>45366</v></c><c r=\"C1\" t=\"b\"><v>1</v></c></row>"
    "</sheetData></worksheet>";
const char* kStyles =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"dd.mm.yyyy\"/></numFmts>"
    "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/></cellXfs></styleSheet>";
const char* kShared =
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>текст</t></si></sst>";

// A stored (uncompressed) zip of the parts, built in memory.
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
    std::vector<std::pair<std::string, std::string>> parts = {
        {"_rels/.rels", RootRels()},          {"xl/workbook.xml", kWorkbook},
        {"xl/_rels/workbook.xml.rels", WorkbookRels()}, {"xl/worksheets/sheet1.xml", kSheet},
        {"xl/styles.xml", kStyles},           {"xl/sharedStrings.xml", kShared},
    };
    std::string bytes;
    switch (data[0] % 6) {
    case 0: bytes = std::move(rest); break;
    case 1: parts[3].second = std::move(rest); break;
    case 2: parts[5].second = std::move(rest); break;
    case 3: parts[4].second = std::move(rest); break;
    case 4: parts[1].second = std::move(rest); break;
    case 5: parts[2].second = std::move(rest); break;
    }
    if (data[0] % 6 != 0) bytes = Pack(parts);

    (void)xl::xlsx::LooksLikeXlsx(bytes);
    try {
        // With what a later save would keep of the package, as opening does.
        xl::xlsx::Original original;
        xl::Workbook wb = xl::xlsx::Read(bytes, &original);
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

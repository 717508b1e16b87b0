// Arbitrary bytes as a catalogue file: through the scrambled layer, the XML
// layer and the record reader, then a few conversions against what was loaded.

#include "Catalogue.h"
#include "IntervalIndex.h"
#include "Scrambled.h"
#include "Session.h"
#include "XmlDocument.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

const std::string& ScratchFile()
{
    static const std::string name = "/tmp/fuzz_catalogue." + std::to_string(::getpid()) + ".kvd";
    return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // The descrambler on its own, with the input as key as well.
    (void)DecodeText(kCatalogueKey, bytes);
    (void)DecodeText(bytes.substr(0, 16), bytes);

    {
        std::FILE* f = std::fopen(ScratchFile().c_str(), "wb");
        if (!f)
            return 0;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    // The loader's one-buffer path must read exactly what the string list reads.
    TStringList list;
    const int listed = LoadScrambledFile(list, ScratchFile(), kCatalogueKey);
    std::string text;
    if (ReadScrambledText(ScratchFile(), kCatalogueKey, text) != listed || text != list.Text())
        __builtin_trap();

    TSession session;
    TXMLDocument doc;
    std::size_t reports = 0;
    session.LoadCatalogueFile(ScratchFile(), doc, [&](const std::string& text) {
        reports += text.size();
    });

    // Every loaded record must convert the same through the index as by a scan.
    for (const auto& iv : session.Intervals) {
        const std::int64_t lb = iv->LB, ub = iv->UB;
        for (const std::int64_t wide : {lb, ub, lb - 1, ub + 1}) {
            if (wide < INT32_MIN || wide > INT32_MAX)
                continue;
            const auto n = static_cast<std::int32_t>(wide);
            if (session.Index().Find(iv->City, n) != FindIntervalByScan(session.Intervals, iv->City, n))
                __builtin_trap();
            TPhone phone(n);
            phone.Checked = true;
            session.ConvertPhone(phone, iv->City);
        }
    }
    return 0;
}

#pragma once
// Zip packages of XML parts (.xlsx, .ods) as the format readers open them:
// the defences every package reader needs live here once, so that a zip
// bomb, an archive of a million entries or an XML part declaring entities is
// refused the same way whatever the format.
//
// The label given to a package (".xlsx", ".ods") names the format in every
// message, e.g. "damaged entry content.xml in the .ods archive".

#include <zip.h>

#include <libxml/parser.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "Workbook.h"

namespace xl::zip {

// Limits a package is held to before it costs time or memory.
inline constexpr std::size_t kMaxEntries = 10000;
inline constexpr std::uint64_t kMaxPartBytes = 256ull << 20;    // one uncompressed part
inline constexpr std::uint64_t kMaxTotalBytes = 512ull << 20;   // all parts read
inline constexpr std::uint64_t kRatioCheckFrom = 16ull << 20;   // parts this large or larger ...
inline constexpr std::uint64_t kMaxRatio = 400;                 // ... must not inflate more than this
// Cells a workbook read from a package may hold, counting repeated cells.
inline constexpr std::size_t kMaxCells = 4000000;

// A zip archive over bytes the caller keeps alive.  Throws xl::Error
// (Damaged) when the bytes are no zip archive, (TooLarge) when it holds more
// than kMaxEntries entries.
class Package {
public:
    Package(std::string_view bytes, std::string label);
    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    // Index of an entry, names compared without letter case as zip readers
    // do; negative when there is none.
    zip_int64_t Find(const std::string& name) const;
    const std::string& Label() const { return label_; }
    zip_t* Zip() const { return zip_; }

    // One entry opened for reading.  Its stated size and compression ratio
    // are checked on opening, and what it really unpacks to is counted as it
    // is read, against the entry's and the package's limits, however much
    // the entry's header understates it.
    class Entry {
    public:
        Entry(Package& package, zip_int64_t index, std::string name);
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        // Up to size bytes; 0 at the end.  Throws xl::Error.
        std::size_t Read(char* buffer, std::size_t size);
        // The same, but reports a failure in failure() and returns -1: for
        // libxml2's I/O callbacks, which must not throw.
        int ReadNoThrow(char* buffer, int size);
        const std::string& Name() const { return name_; }
        const std::string& Failure() const { return failure_; }

    private:
        Package& package_;
        zip_file_t* file_ = nullptr;
        std::string name_;
        std::uint64_t read_ = 0;
        std::string failure_;
    };

    // The whole of one entry (within the limits).  Throws xl::Error.
    std::string ReadAll(zip_int64_t index, const std::string& name);

private:
    friend class Entry;
    zip_t* zip_ = nullptr;
    std::string label_;
    std::uint64_t totalRead_ = 0;
};

// A new zip archive put together in memory, for a writer to hand to the
// atomic file replacement in one piece (libzip writing to a file would rename
// a temporary file of its own into place, beside ours).  Entries come in the
// order they are added.  Failures throw xl::Error (CannotWrite) naming file.
class Builder {
public:
    explicit Builder(std::string file);
    ~Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    // data must stay alive until Finish.  Deflated at the fastest level
    // (large XML shrinks almost as well, in a fraction of the time) unless
    // stored.
    void Add(const std::string& name, std::string_view data, bool stored);
    // An entry of another archive as it is, stored or deflated as it was.
    void Copy(const Package& from, zip_int64_t index);
    // The archive's bytes; the builder is spent.
    std::string Finish();

private:
    [[noreturn]] void Fail(const std::string& why);
    void Compress(zip_int64_t index, bool stored);
    std::string file_;
    zip_source_t* memory_ = nullptr;
    zip_t* zip_ = nullptr;
};

// One XML part parsed with libxml2's SAX2 push parser: no node objects,
// only callbacks, fed straight from the zip.  No network, no DTD, no entity
// declarations: a part that has them is refused, since no spreadsheet
// program writes them.  A subclass handles the elements; whatever it throws
// from Start or End stops the parser and is thrown again by Run.
class SaxPart {
public:
    virtual ~SaxPart() = default;

    // Parses the entry; throws xl::Error (Damaged) for malformed XML.
    void Run(Package& package, zip_int64_t index, const std::string& name);

protected:
    // nAttrs attributes of five pointers each: local name, prefix, URI,
    // value begin, value end.
    virtual void Start(const xmlChar* local, const xmlChar* uri, int nAttrs, const xmlChar** attrs) = 0;
    virtual void End(const xmlChar* local, const xmlChar* uri) = 0;
    // Character data; must not throw.
    virtual void Text(const char* text, std::size_t len) = 0;

    static bool Is(const xmlChar* name, const char* local);
    const std::string& PartName() const { return name_; }

private:
    template <class F>
    void Guard(F&& f);
    static void OnStart(void* ctx, const xmlChar* local, const xmlChar*, const xmlChar* uri, int, const xmlChar**,
                        int nAttrs, int, const xmlChar** attrs);
    static void OnEnd(void* ctx, const xmlChar* local, const xmlChar*, const xmlChar* uri);
    static void OnText(void* ctx, const xmlChar* text, int len);
    static void OnDtd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*);
    static void OnEntityDecl(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*);
    static void OnError(void* ctx, xmlErrorPtr e);

    xmlParserCtxtPtr ctxt_ = nullptr;
    std::string name_, label_, failure_, xmlError_;
    ErrorKind failureKind_ = ErrorKind::Damaged;
};

// libxml2 reports some encoding and I/O faults through its global handler,
// which prints to stderr; a damaged workbook is reported by our exception.
// Holds the handler quiet for its lifetime (and initialises the parser).
class QuietXml {
public:
    QuietXml();
    ~QuietXml();
    QuietXml(const QuietXml&) = delete;
    QuietXml& operator=(const QuietXml&) = delete;

private:
    xmlGenericErrorFunc handler_ = nullptr;
    void* context_ = nullptr;
};

}  // namespace xl::zip

#include "ZipPackage.h"

#include <algorithm>
#include <cstring>

namespace xl::zip {

Package::Package(std::string_view bytes, std::string label) : label_(std::move(label))
{
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    if (!src) {
        zip_error_fini(&err);
        throw Error(ErrorKind::Damaged, "cannot read the zip archive");
    }
    zip_ = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!zip_) {
        zip_source_free(src);
        std::string why = zip_error_strerror(&err);
        zip_error_fini(&err);
        throw Error(ErrorKind::Damaged, "broken zip archive (" + why + ")");
    }
    zip_error_fini(&err);
    zip_int64_t n = zip_get_num_entries(zip_, 0);
    if (n < 0 || std::uint64_t(n) > kMaxEntries) {
        zip_discard(zip_);
        throw Error(ErrorKind::TooLarge, "the " + label_ + " archive holds too many entries");
    }
}

Package::~Package() { zip_discard(zip_); }

zip_int64_t Package::Find(const std::string& name) const
{
    return zip_name_locate(zip_, name.c_str(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
}

std::string Package::ReadAll(zip_int64_t index, const std::string& name)
{
    Entry entry(*this, index, name);
    std::string out;
    char buffer[1 << 16];
    while (std::size_t n = entry.Read(buffer, sizeof buffer)) out.append(buffer, n);
    return out;
}

Package::Entry::Entry(Package& package, zip_int64_t index, std::string name)
    : package_(package), name_(std::move(name))
{
    const std::string& label = package.label_;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(package.zip_, zip_uint64_t(index), 0, &st) != 0)
        throw Error(ErrorKind::Damaged, "damaged entry " + name_ + " in the " + label + " archive");
    if ((st.valid & ZIP_STAT_SIZE) && st.size > kMaxPartBytes)
        throw Error(ErrorKind::TooLarge, "the " + label + " archive unpacks to more data than a workbook can hold");
    if ((st.valid & ZIP_STAT_SIZE) && (st.valid & ZIP_STAT_COMP_SIZE) && st.size >= kRatioCheckFrom &&
        st.size / (st.comp_size ? st.comp_size : 1) > kMaxRatio)
        throw Error(ErrorKind::TooLarge, "the " + label + " archive is packed beyond any workbook's compression ratio");
    file_ = zip_fopen_index(package.zip_, zip_uint64_t(index), 0);
    if (!file_) throw Error(ErrorKind::Damaged, "cannot unpack " + name_ + " from the " + label + " archive");
}

Package::Entry::~Entry() { zip_fclose(file_); }

int Package::Entry::ReadNoThrow(char* buffer, int size)
{
    zip_int64_t n = zip_fread(file_, buffer, zip_uint64_t(size));
    if (n < 0) {
        failure_ = "damaged entry " + name_ + " in the " + package_.label_ + " archive";
        return -1;
    }
    read_ += std::uint64_t(n);
    package_.totalRead_ += std::uint64_t(n);
    if (read_ > kMaxPartBytes || package_.totalRead_ > kMaxTotalBytes) {
        failure_ = "the " + package_.label_ + " archive unpacks to more data than a workbook can hold";
        return -1;
    }
    return int(n);
}

std::size_t Package::Entry::Read(char* buffer, std::size_t size)
{
    int n = ReadNoThrow(buffer, int(std::min<std::size_t>(size, 1 << 20)));
    if (n < 0)
        throw Error(failure_.find("more data") != std::string::npos ? ErrorKind::TooLarge : ErrorKind::Damaged,
                    failure_);
    return std::size_t(n);
}

// ------------------------------------------------------------- Builder ----

Builder::Builder(std::string file) : file_(std::move(file))
{
    zip_error_t err;
    zip_error_init(&err);
    memory_ = zip_source_buffer_create(nullptr, 0, 0, &err);
    if (memory_) zip_ = zip_open_from_source(memory_, ZIP_TRUNCATE, &err);
    zip_error_fini(&err);
    if (!zip_) {
        if (memory_) zip_source_free(memory_);
        memory_ = nullptr;
        throw Error(ErrorKind::CannotWrite, "cannot create the zip archive (out of memory)", file_);
    }
    // Ours as well as the archive's, so that it outlives zip_close.
    zip_source_keep(memory_);
}

Builder::~Builder()
{
    if (zip_) zip_discard(zip_);
    if (memory_) zip_source_free(memory_);
}

void Builder::Fail(const std::string& why)
{
    throw Error(ErrorKind::CannotWrite, why, file_);
}

void Builder::Compress(zip_int64_t index, bool stored)
{
    if (zip_set_file_compression(zip_, zip_uint64_t(index), stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, stored ? 0 : 1) != 0)
        Fail(zip_strerror(zip_));
}

void Builder::Add(const std::string& name, std::string_view data, bool stored)
{
    zip_source_t* src = zip_source_buffer(zip_, data.data(), data.size(), 0);
    if (!src) Fail("out of memory");
    zip_int64_t index = zip_file_add(zip_, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(src);
        Fail("cannot add " + name + " (" + zip_strerror(zip_) + ")");
    }
    Compress(index, stored);
}

void Builder::Copy(const Package& from, zip_int64_t index)
{
    const char* raw = zip_get_name(from.Zip(), zip_uint64_t(index), ZIP_FL_ENC_RAW);
    zip_stat_t st;
    zip_stat_init(&st);
    if (!raw || zip_stat_index(from.Zip(), zip_uint64_t(index), 0, &st) != 0) Fail("damaged entry in the original workbook");
    std::string name = raw;
    zip_source_t* src = zip_source_zip(zip_, from.Zip(), zip_uint64_t(index), 0, 0, -1);
    if (!src) Fail("out of memory");
    zip_int64_t added = zip_file_add(zip_, name.c_str(), src, ZIP_FL_ENC_RAW);
    if (added < 0) {
        zip_source_free(src);
        Fail("cannot add " + name + " (" + zip_strerror(zip_) + ")");
    }
    Compress(added, (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE);
}

std::string Builder::Finish()
{
    zip_t* z = zip_;
    zip_ = nullptr;
    if (zip_close(z) != 0) {
        std::string why = zip_strerror(z);
        zip_discard(z);
        Fail(why);
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(memory_, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || zip_source_open(memory_) != 0)
        Fail("the new archive cannot be read back");
    std::string bytes(std::size_t(st.size), '\0');
    zip_int64_t got = zip_source_read(memory_, bytes.data(), st.size);
    zip_source_close(memory_);
    if (got < 0 || zip_uint64_t(got) != st.size) Fail("the new archive cannot be read back");
    return bytes;
}

// ------------------------------------------------------------- SaxPart ----

bool SaxPart::Is(const xmlChar* name, const char* local)
{
    return std::strcmp(reinterpret_cast<const char*>(name), local) == 0;
}

template <class F>
void SaxPart::Guard(F&& f)
{
    if (!failure_.empty()) return;
    try {
        f();
    } catch (const Error& e) {
        failure_ = e.detail();
        failureKind_ = e.kind();
        xmlStopParser(ctxt_);
    } catch (const std::exception& e) {
        failure_ = e.what();
        failureKind_ = ErrorKind::Damaged;
        xmlStopParser(ctxt_);
    }
}

void SaxPart::OnStart(void* ctx, const xmlChar* local, const xmlChar*, const xmlChar* uri, int, const xmlChar**,
                      int nAttrs, int, const xmlChar** attrs)
{
    auto& self = *static_cast<SaxPart*>(ctx);
    self.Guard([&] { self.Start(local, uri, nAttrs, attrs); });
}

void SaxPart::OnEnd(void* ctx, const xmlChar* local, const xmlChar*, const xmlChar* uri)
{
    auto& self = *static_cast<SaxPart*>(ctx);
    self.Guard([&] { self.End(local, uri); });
}

void SaxPart::OnText(void* ctx, const xmlChar* text, int len)
{
    auto& self = *static_cast<SaxPart*>(ctx);
    if (self.failure_.empty()) self.Text(reinterpret_cast<const char*>(text), std::size_t(len));
}

void SaxPart::OnDtd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*)
{
    auto& self = *static_cast<SaxPart*>(ctx);
    self.Guard([&] {
        throw Error(ErrorKind::Damaged,
                    self.name_ + " in the " + self.label_ + " archive declares entities, which a workbook never does");
    });
}

void SaxPart::OnEntityDecl(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*)
{
    OnDtd(ctx, nullptr, nullptr, nullptr);
}

void SaxPart::OnError(void* ctx, xmlErrorPtr e)
{
    auto& self = *static_cast<SaxPart*>(ctx);
    if (e && e->message && self.xmlError_.empty()) {
        self.xmlError_ = e->message;
        while (!self.xmlError_.empty() && (self.xmlError_.back() == '\n' || self.xmlError_.back() == ' '))
            self.xmlError_.pop_back();
        self.xmlError_ += " (line " + std::to_string(e->line) + ")";
    }
}

void SaxPart::Run(Package& package, zip_int64_t index, const std::string& name)
{
    name_ = name;
    label_ = package.Label();
    failure_.clear();
    xmlError_.clear();
    Package::Entry entry(package, index, name);

    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = &SaxPart::OnStart;
    sax.endElementNs = &SaxPart::OnEnd;
    sax.characters = &SaxPart::OnText;
    sax.cdataBlock = &SaxPart::OnText;
    sax.internalSubset = &SaxPart::OnDtd;
    sax.entityDecl = &SaxPart::OnEntityDecl;
    sax.serror = &SaxPart::OnError;
    struct Parser {
        xmlParserCtxtPtr p;
        ~Parser() { if (p) xmlFreeParserCtxt(p); }
    } parser{xmlCreatePushParserCtxt(&sax, this, nullptr, 0, name.c_str())};
    if (!parser.p) throw Error(ErrorKind::Damaged, "cannot read " + name + " from the " + label_ + " archive");
    xmlCtxtUseOptions(parser.p, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    ctxt_ = parser.p;

    char buffer[1 << 16];
    while (true) {
        std::size_t n = entry.Read(buffer, sizeof buffer);
        int rc = xmlParseChunk(parser.p, buffer, int(n), n == 0);
        if (!failure_.empty()) throw Error(failureKind_, failure_);
        if (rc != 0)
            throw Error(ErrorKind::Damaged, "damaged XML in " + name + " of the " + label_ + " archive" +
                                                (xmlError_.empty() ? "" : ": " + xmlError_));
        if (n == 0) break;
    }
}

// ------------------------------------------------------------ QuietXml ----

namespace {
void Ignore(void*, const char*, ...) {}
}  // namespace

QuietXml::QuietXml()
{
    xmlInitParser();
    handler_ = xmlGenericError;
    context_ = xmlGenericErrorContext;
    xmlSetGenericErrorFunc(nullptr, &Ignore);
}

QuietXml::~QuietXml() { xmlSetGenericErrorFunc(context_, handler_); }

}  // namespace xl::zip

#include "XmlDocument.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <climits>
#include <exception>
#include <string_view>
#include <utility>

namespace {

// Catalogue files never need anything from outside themselves.
xmlParserInputPtr RefuseExternalEntity(const char*, const char*, xmlParserCtxtPtr)
{
    return nullptr;
}

struct TFirstError {
    bool set = false;
    std::string message;
    int line = 0;
};

void CaptureFirstError(void* data, xmlErrorPtr error)
{
    auto* first = static_cast<TFirstError*>(data);
    if (first->set || error == nullptr || error->level < XML_ERR_ERROR)
        return;
    first->set = true;
    first->message = error->message ? error->message : "Unknown XML error";
    while (!first->message.empty() &&
           (first->message.back() == '\n' || first->message.back() == '\r' ||
            first->message.back() == ' '))
        first->message.pop_back();
    first->line = error->line;
}

// Restores libxml2's process-wide hooks however the parse ends.
class TParserHooks {
public:
    explicit TParserHooks(TFirstError* first)
        : oldLoader_(xmlGetExternalEntityLoader()),
          oldHandler_(xmlStructuredError),
          oldContext_(xmlStructuredErrorContext)
    {
        xmlSetExternalEntityLoader(&RefuseExternalEntity);
        xmlSetStructuredErrorFunc(first, &CaptureFirstError);
    }
    ~TParserHooks()
    {
        xmlSetStructuredErrorFunc(oldContext_, oldHandler_);
        xmlSetExternalEntityLoader(oldLoader_);
    }
    TParserHooks(const TParserHooks&) = delete;
    TParserHooks& operator=(const TParserHooks&) = delete;

private:
    xmlExternalEntityLoader oldLoader_;
    xmlStructuredErrorFunc oldHandler_;
    void* oldContext_;
};

struct TTextReader {
    const std::string& text;
    std::size_t pos;

    static int Read(void* context, char* buffer, int len)
    {
        auto* self = static_cast<TTextReader*>(context);
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(len), self->text.size() - self->pos);
        std::memcpy(buffer, self->text.data() + self->pos, n);
        self->pos += n;
        return static_cast<int>(n);
    }
};

bool IsXmlBlank(const xmlChar* s)
{
    if (s == nullptr)
        return true;
    for (; *s; ++s)
        if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\n')
            return false;
    return true;
}

bool Counts(xmlNodePtr child)
{
    switch (child->type) {
    case XML_TEXT_NODE:
        return !IsXmlBlank(child->content);
    case XML_DTD_NODE:
    case XML_XINCLUDE_START:
    case XML_XINCLUDE_END:
        return false;
    default:
        return true;
    }
}

// Whether an element's name, prefix included, is `name`, without building it.
bool HasName(xmlNodePtr node, std::string_view name)
{
    const std::string_view local = node->name ? reinterpret_cast<const char*>(node->name) : "";
    if (node->ns && node->ns->prefix) {
        const std::string_view prefix = reinterpret_cast<const char*>(node->ns->prefix);
        return name.size() == prefix.size() + 1 + local.size() && name.substr(0, prefix.size()) == prefix &&
               name[prefix.size()] == ':' && name.substr(prefix.size() + 1) == local;
    }
    return name == local;
}

std::string QualifiedName(xmlNodePtr node)
{
    std::string name = node->name ? reinterpret_cast<const char*>(node->name) : "";
    if (node->type == XML_ELEMENT_NODE && node->ns && node->ns->prefix)
        name = reinterpret_cast<const char*>(node->ns->prefix) + (":" + name);
    return name;
}

// Line `number` (from 1) of the text, split the way the parser counts lines.
std::string_view SourceLine(std::string_view text, int number)
{
    if (number < 1)
        return {};
    std::size_t pos = 0;
    for (int line = 1; line < number; ++line) {
        const std::size_t br = text.find_first_of("\r\n", pos);
        if (br == std::string_view::npos)
            return {};
        pos = br + 1;
        if (text[br] == '\r' && pos < text.size() && text[pos] == '\n')
            ++pos;
    }
    const std::size_t end = text.find_first_of("\r\n", pos);
    return text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
}

bool DeclaresCp1251(std::string_view text)
{
    if (text.substr(0, 5) != "<?xml")
        return false;
    const std::size_t end = text.find("?>");
    std::string decl(text.substr(0, end));
    for (auto& c : decl)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t enc = decl.find("encoding");
    return enc != std::string::npos && decl.find("1251", enc) != std::string::npos;
}

// Length of the valid UTF-8 sequence at s[i], or 0.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF)
        len = 2;
    else if (c >= 0xE0 && c <= 0xEF)
        len = 3;
    else if (c >= 0xF0 && c <= 0xF4)
        len = 4;
    else
        return 0;
    if (i + len > s.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return 0;
    return len;
}

} // namespace

void AppendUtf8(std::string& out, char32_t code)
{
    if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        code = 0xFFFD;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string Cp1251ToUtf8(const std::string& bytes)
{
    // 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F.
    static const unsigned short high[64] = {
        0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
        0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
        0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
        0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
        0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
        0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
        0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    };
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        if (c < 0x80)
            out += static_cast<char>(c);
        else if (c < 0xC0)
            AppendUtf8(out, high[c - 0x80]);
        else
            AppendUtf8(out, 0x0410 + (c - 0xC0));
    }
    return out;
}

std::string Utf8Prefix(const std::string& text, std::size_t count)
{
    std::string out;
    std::size_t i = 0;
    for (std::size_t n = 0; n < count && i < text.size(); ++n) {
        const std::size_t len = Utf8SequenceLength(text, i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text, i, len);
            i += len;
        }
    }
    return out;
}

// ---- TXMLNode ----

bool TXMLNode::IsElement() const
{
    return node_ && node_->type == XML_ELEMENT_NODE;
}

std::string TXMLNode::NodeName() const
{
    if (!node_)
        return {};
    switch (node_->type) {
    case XML_ELEMENT_NODE:
        return QualifiedName(node_);
    case XML_TEXT_NODE:
        return "#text";
    case XML_CDATA_SECTION_NODE:
        return "#cdata-section";
    case XML_COMMENT_NODE:
        return "#comment";
    default:
        return node_->name ? reinterpret_cast<const char*>(node_->name) : "";
    }
}

TXMLNode TXMLNode::ChildByName(const std::string& name)
{
    if (!IsElement())
        throw EXmlError("Cannot look up \"" + name + "\": the node " +
                        (node_ ? "'" + NodeName() + "' " : "") + "is not an element");
    for (xmlNodePtr c = node_->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && HasName(c, name))
            return TXMLNode(doc_, c);
    xmlNodePtr created = xmlNewDocNode(node_->doc, nullptr,
                                       reinterpret_cast<const xmlChar*>(name.c_str()), nullptr);
    if (!created || !xmlAddChild(node_, created)) {
        xmlFreeNode(created);
        throw EXmlError("Out of memory");
    }
    doc_->Forget(node_);
    return TXMLNode(doc_, created);
}

int TXMLNode::ChildCount() const
{
    if (!node_)
        return 0;
    return static_cast<int>(doc_->CountedChildren(node_).size());
}

TXMLNode TXMLNode::Child(int index) const
{
    if (!node_)
        throw EXmlError("List index out of bounds (" + std::to_string(index) + ")");
    const auto& children = doc_->CountedChildren(node_);
    if (index < 0 || static_cast<std::size_t>(index) >= children.size())
        throw EXmlError("List index out of bounds (" + std::to_string(index) + ")");
    return TXMLNode(doc_, children[static_cast<std::size_t>(index)]);
}

std::string TXMLNode::Text() const
{
    if (!IsElement())
        throw EXmlError("Element does not contain a single text node");
    xmlNodePtr only = nullptr;
    for (xmlNodePtr c = node_->children; c; c = c->next) {
        if (!Counts(c))
            continue;
        if (only)
            throw EXmlError("Element does not contain a single text node");
        only = c;
    }
    if (!only)
        return {};
    if (only->type != XML_TEXT_NODE && only->type != XML_CDATA_SECTION_NODE)
        throw EXmlError("Element does not contain a single text node");
    return only->content ? reinterpret_cast<const char*>(only->content) : "";
}

// ---- TXMLDocument ----

TXMLDocument::TXMLDocument() = default;

TXMLDocument::~TXMLDocument()
{
    Free();
}

void TXMLDocument::Free()
{
    if (doc_)
        xmlFreeDoc(doc_);
    doc_ = nullptr;
    cachedParent_ = nullptr;
    cachedChildren_.clear();
    cachedChildren_.shrink_to_fit();
}

void TXMLDocument::SetText(std::string bytes)
{
    Free();
    text_ = std::move(bytes);
}

// What StreamSection keeps while the parser runs.  The handlers below wrap
// libxml2's own tree builder: it builds every node as usual, and each child of
// the section is handed over and freed as soon as it is complete, so that only
// the ancestors of the node being read stay in memory.
struct TSectionStream {
    TXMLDocument* doc;
    const std::string& section;
    const TXMLDocument::TChildHandler& onChild;
    xmlSAXHandler builder;          // libxml2's tree builder, called from ours
    xmlNodePtr root = nullptr;
    xmlNodePtr sectionNode = nullptr;
    bool sectionSeen = false;
    std::vector<std::pair<xmlNodePtr, int>> lines;   // where the pending children start
    std::exception_ptr failure;

    static TSectionStream& Of(void* ctx)
    {
        return *static_cast<TSectionStream*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
    }
    static int Line(void* ctx) { return xmlSAX2GetLineNumber(ctx); }

    // Hands over every complete child of the section and frees it.
    void Flush(void* ctx)
    {
        if (failure)
            return;
        try {
            for (xmlNodePtr c = sectionNode->children; c;) {
                xmlNodePtr next = c->next;
                if (Counts(c)) {
                    int line = 0;
                    for (const auto& [node, at] : lines)
                        if (node == c) {
                            line = at;
                            break;
                        }
                    onChild(TXMLNode(doc, c), line);
                }
                c = next;
            }
        } catch (...) {
            failure = std::current_exception();
            xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
        }
        for (xmlNodePtr c = sectionNode->children; c;) {
            xmlNodePtr next = c->next;
            xmlUnlinkNode(c);
            xmlFreeNode(c);
            c = next;
        }
        lines.clear();
        doc->Forget(nullptr);
    }

    // Notes where a node just added under the section starts.
    void Noted(void* ctx)
    {
        xmlNodePtr last = sectionNode->last;
        if (last && (lines.empty() || lines.back().first != last))
            lines.emplace_back(last, Line(ctx));
    }

    static void StartElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                             int nbNamespaces, const xmlChar** namespaces, int nbAttributes, int nbDefaulted,
                             const xmlChar** attributes)
    {
        TSectionStream& self = Of(ctx);
        xmlNodePtr parent = static_cast<xmlParserCtxtPtr>(ctx)->node;
        if (parent && parent == self.sectionNode)
            self.Flush(ctx);
        self.builder.startElementNs(ctx, localname, prefix, uri, nbNamespaces, namespaces, nbAttributes,
                                    nbDefaulted, attributes);
        xmlNodePtr added = static_cast<xmlParserCtxtPtr>(ctx)->node;
        if (!added || added == parent)
            return;
        if (!parent) {
            self.root = added;
        } else if (parent == self.root && !self.sectionSeen && HasName(added, self.section)) {
            self.sectionSeen = true;
            self.sectionNode = added;
        } else if (parent == self.sectionNode) {
            self.lines.emplace_back(added, Line(ctx));
        }
    }

    static void EndElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri)
    {
        TSectionStream& self = Of(ctx);
        xmlNodePtr ending = static_cast<xmlParserCtxtPtr>(ctx)->node;
        if (ending && ending == self.sectionNode)
            self.Flush(ctx);
        self.builder.endElementNs(ctx, localname, prefix, uri);
        if (!ending)
            return;
        if (ending->parent && ending->parent == self.sectionNode) {
            self.Flush(ctx);
        } else if (ending->parent == self.root && ending != self.sectionNode && self.root) {
            // Nothing outside the section is ever looked at.
            xmlUnlinkNode(ending);
            xmlFreeNode(ending);
        }
    }

    static void Characters(void* ctx, const xmlChar* ch, int len)
    {
        TSectionStream& self = Of(ctx);
        self.builder.characters(ctx, ch, len);
        if (self.sectionNode && static_cast<xmlParserCtxtPtr>(ctx)->node == self.sectionNode)
            self.Noted(ctx);
    }

    static void CData(void* ctx, const xmlChar* value, int len)
    {
        TSectionStream& self = Of(ctx);
        self.builder.cdataBlock(ctx, value, len);
        if (self.sectionNode && static_cast<xmlParserCtxtPtr>(ctx)->node == self.sectionNode)
            self.Noted(ctx);
    }

    static void Comment(void* ctx, const xmlChar* value)
    {
        TSectionStream& self = Of(ctx);
        self.builder.comment(ctx, value);
        if (self.sectionNode && static_cast<xmlParserCtxtPtr>(ctx)->node == self.sectionNode)
            self.Noted(ctx);
    }

    static void Instruction(void* ctx, const xmlChar* target, const xmlChar* data)
    {
        TSectionStream& self = Of(ctx);
        self.builder.processingInstruction(ctx, target, data);
        if (self.sectionNode && static_cast<xmlParserCtxtPtr>(ctx)->node == self.sectionNode)
            self.Noted(ctx);
    }

    static void Reference(void* ctx, const xmlChar* name)
    {
        TSectionStream& self = Of(ctx);
        self.builder.reference(ctx, name);
        if (self.sectionNode && static_cast<xmlParserCtxtPtr>(ctx)->node == self.sectionNode)
            self.Noted(ctx);
    }
};

xmlDocPtr TXMLDocument::Parse(TSectionStream* stream)
{
    static const bool initialised = [] {
        xmlInitParser();
        return true;
    }();
    (void)initialised;

    if (text_.size() > static_cast<std::size_t>(INT_MAX))
        throw EXmlError("The document is too large");

    TFirstError first;
    xmlDocPtr doc = nullptr;
    bool wellFormed = false;
    {
        TParserHooks hooks(&first);
        xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
        if (!ctxt)
            throw EXmlError("Out of memory");
        if (stream) {
            stream->builder = *ctxt->sax;
            ctxt->sax->startElementNs = &TSectionStream::StartElement;
            ctxt->sax->endElementNs = &TSectionStream::EndElement;
            ctxt->sax->characters = &TSectionStream::Characters;
            ctxt->sax->cdataBlock = &TSectionStream::CData;
            ctxt->sax->comment = &TSectionStream::Comment;
            ctxt->sax->processingInstruction = &TSectionStream::Instruction;
            ctxt->sax->reference = &TSectionStream::Reference;
            ctxt->_private = stream;
        }
        // No DTD loading, no entity substitution (so no external entity is
        // ever fetched), no network; blank text between elements is dropped
        // early to keep large catalogues small in memory.
        const int options = XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_COMPACT |
                            XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
        // Fed in pieces rather than as one block, which the parser would copy whole.
        TTextReader reader{text_, 0};
        doc = xmlCtxtReadIO(ctxt, &TTextReader::Read, nullptr, &reader, nullptr, nullptr, options);
        wellFormed = ctxt->wellFormed != 0;
        xmlFreeParserCtxt(ctxt);
    }
    if (stream && stream->failure) {
        if (doc)
            xmlFreeDoc(doc);
        std::rethrow_exception(stream->failure);
    }
    if (doc && wellFormed)
        return doc;
    if (doc)
        xmlFreeDoc(doc);

    if (!first.set) {
        first.message = "The document is not well-formed";
        first.line = 1;
    }
    std::string line(SourceLine(text_, first.line));
    line = DeclaresCp1251(text_) ? Utf8Prefix(Cp1251ToUtf8(line), 40) : Utf8Prefix(line, 40);
    throw EXmlError(first.message + "\r\nLine: " + std::to_string(first.line) + "\r\n" + line, first.line);
}

void TXMLDocument::Activate()
{
    if (doc_)
        return;   // already parsed from the current text
    Free();
    doc_ = Parse(nullptr);
    // Large catalogues: the tree is all that is needed from here on.
    std::string().swap(text_);
}

void TXMLDocument::StreamSection(const std::string& section, const TChildHandler& onChild)
{
    Free();
    TSectionStream stream{this, section, onChild, {}};
    xmlDocPtr doc = nullptr;
    try {
        doc = Parse(&stream);
    } catch (...) {
        std::string().swap(text_);
        Free();
        throw;
    }
    xmlFreeDoc(doc);
    std::string().swap(text_);
    Free();
}

TXMLNode TXMLDocument::DocumentElement()
{
    if (!doc_)
        throw EXmlError("The document is not active");
    xmlNodePtr root = xmlDocGetRootElement(doc_);
    if (!root)
        throw EXmlError("The document has no document element");
    return TXMLNode(this, root);
}

const std::vector<xmlNodePtr>& TXMLDocument::CountedChildren(xmlNodePtr node)
{
    if (cachedParent_ != node) {
        cachedChildren_.clear();
        for (xmlNodePtr c = node->children; c; c = c->next)
            if (Counts(c))
                cachedChildren_.push_back(c);
        cachedParent_ = node;
    }
    return cachedChildren_;
}

void TXMLDocument::Forget(xmlNodePtr node)
{
    if (node == nullptr || cachedParent_ == node) {
        cachedParent_ = nullptr;
        cachedChildren_.clear();
    }
}

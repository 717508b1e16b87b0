#pragma once
// A small XML document object over libxml2, with just the operations the
// catalogue reader needs.  The text is handed over as bytes and decoded by the
// document's own declaration (UTF-8 when none); every text comes back as UTF-8.
// Catalogue files come from outside: no network, no external entities or DTDs,
// bounded entity expansion.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct _xmlNode;
struct _xmlDoc;

// Any failure of the XML layer; what() is the text shown to the user.
class EXmlError : public std::runtime_error {
public:
    explicit EXmlError(const std::string& what, int line = 0) : std::runtime_error(what), line_(line) {}
    // The line of the text a parse failure is at, from 1; 0 when it has none.
    int Line() const { return line_; }

private:
    int line_;
};

class TXMLDocument;

// A handle on one node of the document that made it; valid until the document
// gets a new text.
class TXMLNode {
public:
    TXMLNode() = default;

    bool IsNull() const { return node_ == nullptr; }
    bool IsElement() const;
    std::string NodeName() const;

    // The first child element named `name` (compared exactly, prefix included);
    // a missing one is created empty and returned.  Throws when this is not an element.
    TXMLNode ChildByName(const std::string& name);

    // Children as the catalogue sees them: whitespace-only text does not count,
    // comments, processing instructions and other text do.
    int ChildCount() const;
    TXMLNode Child(int index) const;   // throws EXmlError when out of range

    // The element's single text or CDATA child; "" for an element without
    // children.  Throws "Element does not contain a single text node" otherwise.
    std::string Text() const;

private:
    friend class TXMLDocument;
    friend struct TSectionStream;
    TXMLNode(TXMLDocument* doc, _xmlNode* node) : doc_(doc), node_(node) {}
    TXMLDocument* doc_ = nullptr;
    _xmlNode* node_ = nullptr;
};

class TXMLDocument {
public:
    TXMLDocument();
    ~TXMLDocument();
    TXMLDocument(const TXMLDocument&) = delete;
    TXMLDocument& operator=(const TXMLDocument&) = delete;

    // Replaces the text and discards any document held so far.
    void SetText(std::string bytes);

    // Parses the text.  A text that is not well-formed throws EXmlError with the
    // parser's reason, CR LF, "Line: " and the line number, CR LF, and the first
    // 40 characters of the offending line.  Once parsed, the text itself is let go.
    void Activate();
    bool Active() const { return doc_ != nullptr; }

    // Throws EXmlError when the document is not active or has no document element.
    TXMLNode DocumentElement();

    // Parses the text as Activate does but without keeping the tree: each
    // child of the document element's first child element named `section`,
    // as ChildCount counts them, is handed to `onChild` in document order with
    // the line it starts on, and freed once `onChild` returns.  The rest of
    // the document is parsed and dropped.  A text that is not well-formed
    // throws the same EXmlError as Activate, possibly after some children
    // were handed over; what `onChild` throws ends the parse and is rethrown.
    // The document is inactive afterwards and the text let go either way.
    using TChildHandler = std::function<void(TXMLNode child, int line)>;
    void StreamSection(const std::string& section, const TChildHandler& onChild);

private:
    friend class TXMLNode;
    friend struct TSectionStream;
    // Parses text_ into a tree, or with `stream` set only as far as it needs.
    _xmlDoc* Parse(struct TSectionStream* stream);
    const std::vector<_xmlNode*>& CountedChildren(_xmlNode* node);
    void Forget(_xmlNode* node);   // nullptr: forget whatever is kept
    void Free();

    std::string text_;
    _xmlDoc* doc_ = nullptr;
    // Child lists by position are asked for one after the other, so the last
    // one is kept to make walking a long list linear.
    _xmlNode* cachedParent_ = nullptr;
    std::vector<_xmlNode*> cachedChildren_;
};

// Helpers shared with the tools: a windows-1251 byte text as UTF-8, and the
// first `count` characters of a UTF-8 text (invalid bytes count as one each).
std::string Cp1251ToUtf8(const std::string& bytes);
// Appends one character as UTF-8.  A lone surrogate or a value beyond
// U+10FFFF becomes U+FFFD, so no input yields invalid UTF-8.
void AppendUtf8(std::string& out, char32_t code);
std::string Utf8Prefix(const std::string& text, std::size_t count);

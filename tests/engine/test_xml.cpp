// The XML document object: children as the catalogue counts them, element
// text, encodings, failure texts, and what it refuses to fetch.

#include "TestSupport.h"
#include "XmlDocument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Loads the text, parses it and returns the root element; a parse failure surfaces as an EXmlError
// from Activate.
TXMLNode Parse(TXMLDocument& doc, const std::string& text)
{
    doc.SetText(text);
    doc.Activate();
    return doc.DocumentElement();
}

// Returns the message of the EXmlError raised by parsing or by fetching the root, or "(no
// failure)" when neither throws, so tests can compare message text.
std::string ParseFailure(const std::string& text)
{
    TXMLDocument doc;
    doc.SetText(text);
    try {
        doc.Activate();
        doc.DocumentElement();
    } catch (const EXmlError& e) {
        return e.what();
    }
    return "(no failure)";
}

} // namespace

// Whitespace-only text between children is not counted. Comments, non-blank text, processing
// instructions and CDATA sections are counted, even a CDATA section holding a single blank. Any
// index outside 0 to count − 1, including a negative one, throws EXmlError.
TEST(XmlDocument, ChildrenSkipWhitespaceButCountCommentsAndText)
{
    TXMLDocument doc;
    TXMLNode root = Parse(doc,
                          "<r>\r\n  <a/>\n\t<!-- note -->\n  text\n  <?pi x?>\n"
                          "  <![CDATA[ ]]>\n  <b/>\n</r>");
    ASSERT_EQ(root.ChildCount(), 6);
    // Non-element nodes are named "#comment", "#text" and "#cdata-section", and a processing
    // instruction is named by its target.
    const std::vector<std::string> names = {"a", "#comment", "#text", "pi", "#cdata-section", "b"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(root.Child(i).NodeName(), names[static_cast<std::size_t>(i)]);
    EXPECT_TRUE(root.Child(0).IsElement());
    EXPECT_FALSE(root.Child(1).IsElement());
    EXPECT_THROW(root.Child(6), EXmlError);
    EXPECT_THROW(root.Child(-1), EXmlError);
}

// ChildByName compares the full qualified name, case-sensitively, and returns the first match.
// When nothing matches, it appends a new empty element, which later lookups find instead of adding
// another. Calling it on a non-element throws.
TEST(XmlDocument, ChildByNameTakesFirstExactMatchAndCreatesMissing)
{
    TXMLDocument doc;
    TXMLNode root = Parse(doc, "<r><a>1</a><A>2</A><a>3</a><x:a xmlns:x='u'>4</x:a></r>");
    EXPECT_EQ(root.ChildByName("a").Text(), "1");
    EXPECT_EQ(root.ChildByName("A").Text(), "2");
    EXPECT_EQ(root.ChildByName("x:a").Text(), "4");

    TXMLNode made = root.ChildByName("missing");
    EXPECT_TRUE(made.IsElement());
    EXPECT_EQ(made.Text(), "");
    // The root had four children before the lookup and has five after, because the created element
    // is appended to it.
    EXPECT_EQ(root.ChildCount(), 5);   // created on the spot, and found again
    EXPECT_EQ(root.ChildByName("missing").ChildCount(), 0);
    EXPECT_EQ(root.ChildCount(), 5);

    TXMLNode comment = Parse(doc, "<r><!--c--></r>").Child(0);
    EXPECT_THROW(comment.ChildByName("Name"), EXmlError);
}

// Text returns the content of an element whose only counted child is one text or CDATA node, and
// "" when the element has no counted child. Any other mix throws with the fixed message.
TEST(XmlDocument, ElementText)
{
    struct Case {
        const char* xml;
        const char* text;   // nullptr: "Element does not contain a single text node"
    };
    // Entity and character references merge into the single text node, and the character reference
    // comes out as its UTF-8 bytes. Text next to a CDATA section makes two nodes, so that case
    // fails.
    const std::vector<Case> cases = {
        {"<e/>", ""},
        {"<e></e>", ""},
        {"<e>abc</e>", "abc"},
        {"<e> a b </e>", " a b "},
        {"<e>  \n </e>", ""},                         // whitespace alone is no child
        {"<e><![CDATA[a<b]]></e>", "a<b"},
        {"<e>\n  <![CDATA[x]]>\n</e>", "x"},
        {"<e>a&amp;b&#1040;</e>", "a&b\xD0\x90"},     // references are part of the one text
        {"<e>a<!--c--></e>", nullptr},
        {"<e><!--c--></e>", nullptr},
        {"<e><f/></e>", nullptr},
        {"<e>a<f/></e>", nullptr},
        {"<e>a<![CDATA[b]]></e>", nullptr},
    };
    for (const auto& c : cases) {
        TXMLDocument doc;
        TXMLNode e = Parse(doc, std::string("<r>") + c.xml + "</r>").ChildByName("e");
        if (c.text) {
            EXPECT_EQ(e.Text(), c.text) << c.xml;
        } else {
            try {
                e.Text();
                ADD_FAILURE() << c.xml;
            } catch (const EXmlError& err) {
                EXPECT_STREQ(err.what(), "Element does not contain a single text node") << c.xml;
            }
        }
    }
}

// A windows-1251 document, a declared UTF-8 document, an undeclared one and one with a byte-order
// mark must all yield the same UTF-8 bytes from Text.
TEST(XmlDocument, EncodingComesFromTheDeclaration)
{
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::string city = "\xD0\x9E\xD0\xBC\xD1\x81\xD0\xBA";   // "Омск" in UTF-8
    const std::vector<Case> cases = {
        {"windows-1251", "<?xml version=\"1.0\" encoding=\"windows-1251\"?><r><c>\xCE\xEC\xF1\xEA</c></r>"},
        {"UTF-8 declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><c>" + city + "</c></r>"},
        {"nothing declared", "<r><c>" + city + "</c></r>"},
        {"UTF-8 with byte-order mark", "\xEF\xBB\xBF<r><c>" + city + "</c></r>"},
    };
    for (const auto& c : cases) {
        TXMLDocument doc;
        EXPECT_EQ(Parse(doc, c.bytes).ChildByName("c").Text(), city) << c.what;
    }
}

// The message layout is checked from the end of the reason onwards; the reason only has to contain
// "mismatch". The source line "<b></a> and some more text after the bad tag" is cut after its 40th
// character, which ends the word "bad".
TEST(XmlDocument, ParseFailureGivesReasonLineAndSourceLine)
{
    // Reason, CR LF, "Line: n", CR LF, the first 40 characters of that line.
    const std::string failure = ParseFailure("<r>\r\n<a>\r\n<b></a> and some more text after the bad tag\r\n</r>");
    const std::string reason = failure.substr(0, failure.find("\r\n"));
    EXPECT_NE(reason.find("mismatch"), std::string::npos) << failure;
    EXPECT_EQ(failure.substr(reason.size()),
              "\r\nLine: 3\r\n<b></a> and some more text after the bad");

    // The line is cut at 40 characters, not bytes, after decoding windows-1251.
    const std::string cp1251 = ParseFailure(
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<r>\n\xCE\xEC\xF1\xEA" +
        std::string(50, '\xE0') + "</e>\n</r>\n");
    // The source line follows the last CR LF. The 4 letters of the city plus 36 of the 50 repeated
    // letters make 40 characters, each taking two UTF-8 bytes, 80 bytes in all; so the cut counts
    // characters after conversion.
    const std::string line = cp1251.substr(cp1251.rfind("\r\n") + 2);
    EXPECT_EQ(line, "\xD0\x9E\xD0\xBC\xD1\x81\xD0\xBA" + [] {
                  std::string a;
                  for (int i = 0; i < 36; ++i)
                      a += "\xD0\xB0";
                  return a;
              }()) << cp1251;
    EXPECT_NE(cp1251.find("\r\nLine: "), std::string::npos);

    // What an unreadable file leaves behind.
    const std::string error = ParseFailure("Error\r\n");
    EXPECT_EQ(error.substr(error.find("\r\n")), "\r\nLine: 1\r\nError");

    // Empty or whitespace-only text has no root element, so parsing must fail.
    EXPECT_NE(ParseFailure(""), "(no failure)");
    EXPECT_NE(ParseFailure("   \r\n"), "(no failure)");
}

// SetText drops the parsed tree, so Active turns false and DocumentElement throws until Activate
// succeeds again; a failed Activate leaves the document inactive.
TEST(XmlDocument, NewTextDiscardsTheDocument)
{
    TXMLDocument doc;
    Parse(doc, "<r/>");
    doc.SetText("<s/>");
    EXPECT_FALSE(doc.Active());
    EXPECT_THROW(doc.DocumentElement(), EXmlError);
    doc.Activate();
    EXPECT_EQ(doc.DocumentElement().NodeName(), "s");
    doc.SetText("<broken");
    EXPECT_THROW(doc.Activate(), EXmlError);
    EXPECT_THROW(doc.DocumentElement(), EXmlError);
}

// Each document would put the file's content or the DTD's entity value into e's text if external
// entities, external DTDs, parameter entities or XInclude were resolved. Whether parsing yields
// text or an EXmlError, neither marker string may appear. The http DTD case passes only if parsing
// ends in text or an EXmlError.
TEST(XmlDocument, NoExternalEntitiesDtdsOrNetwork)
{
    testsupport::TempDir dir;
    const std::string secret = dir.Write("secret.txt", "SECRET-CONTENT");
    const std::string dtd = dir.Write("ext.dtd", "<!ENTITY leak 'FROM-DTD'>");
    const std::vector<std::string> documents = {
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret + "\">]><r><e>&x;</e></r>",
        "<!DOCTYPE r SYSTEM \"file://" + dtd + "\"><r><e>&leak;</e></r>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM \"file://" + dtd + "\"> %p;]><r><e>&leak;</e></r>",
        "<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/none.dtd\"><r><e>x</e></r>",
        "<r xmlns:xi=\"http://www.w3.org/2001/XInclude\"><e><xi:include href=\"file://" + secret +
            "\" parse=\"text\"/></e></r>",
    };
    for (const auto& text : documents) {
        TXMLDocument doc;
        std::string seen;
        try {
            seen = Parse(doc, text).ChildByName("e").Text();
        } catch (const EXmlError& e) {
            seen = e.what();
        }
        EXPECT_EQ(seen.find("SECRET"), std::string::npos) << text;
        EXPECT_EQ(seen.find("FROM-DTD"), std::string::npos) << text;
    }
}

// l0 is "lol" and each l(i) holds ten references to l(i−1), so l12 would expand to 3 × 10^12
// characters. The test accepts either an error message or text under 100000 bytes.
TEST(XmlDocument, EntityExpansionIsBounded)
{
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY l0 \"lol\">\n";
    for (int i = 1; i <= 12; ++i)
        laughs += "<!ENTITY l" + std::to_string(i) + " \"" +
                  [&] {
                      std::string s;
                      for (int k = 0; k < 10; ++k)
                          s += "&l" + std::to_string(i - 1) + ";";
                      return s;
                  }() +
                  "\">\n";
    laughs += "]>\n<r><e>&l12;</e></r>\n";
    TXMLDocument doc;
    std::string seen;
    try {
        seen = Parse(doc, laughs).ChildByName("e").Text();
    } catch (const EXmlError& e) {
        seen = e.what();
    }
    EXPECT_LT(seen.size(), 100000u);
}

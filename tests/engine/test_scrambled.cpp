// The scrambled text layer: shift, DecodeText, the string list, LoadScrambledFile.

#include "Scrambled.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using testsupport::Lower;
using testsupport::TempDir;

// ShiftFromKey uses only the first token of the key: leading control codes and blanks are skipped,
// and the token ends at a comma or blank unless it is quoted. It sums the token's byte codes as
// unsigned and reduces the sum modulo 34, and a key with no token gives 0. For example, "AB" sums
// 65 + 66 = 131, and 131 % 34 = 29.
TEST(Shift, FirstDelimitedTokenSummedModulo34)
{
    struct Case {
        std::string key;
        int shift;
    };
    const std::vector<Case> cases = {
        {kCatalogueKey, 1198 % 34},            // "DV-Cllunkegx:" only
        {"", 0},
        {"   \t ", 0},                         // no token at all
        {"\x01\x02" "AB rest", ('A' + 'B') % 34},   // leading control codes skipped
        {"AB,CD", ('A' + 'B') % 34},           // a comma ends a token
        {"\"a b\" c", ('a' + ' ' + 'b') % 34},  // a quoted token keeps its blank
        {"\"a\"\"b\"", ('a' + '"' + 'b') % 34},  // two quotes stand for one
        {"\xC0\xC1", (0xC0 + 0xC1) % 34},      // codes above 127 count unsigned
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShiftFromKey(c.key), c.shift) << c.key;
    // 34 × 35 = 1190, so 1198 % 34 = 8 and the catalogue key shifts every byte by 8; the
    // DecodeText cases below depend on that value.
    EXPECT_EQ(ShiftFromKey(kCatalogueKey), 8);
}

// DecodeText removes every "E12" in one left-to-right pass and adds the key's shift to each
// remaining byte modulo 256. It then turns "%k" into CR LF and "^7" into "=", and trims codes up
// to 32 from both ends. Lower gives text that decodes back to its argument under kCatalogueKey.
TEST(DecodeText, Cases)
{
    struct Case {
        const char* what;
        std::string key, scrambled, plain;
    };
    // In the one-pass case, "E12E1E122" has markers at offsets 0 and 5, which leaves "E1" + "2";
    // the "E12" formed this way stays. Shifting by 8 turns 'E' (69) into 'M', '1' into '9' and '2'
    // into ':'. With key "N" the shift is 10, so 0xFA (250) becomes 260 − 256 = 4. A raw CR LF
    // becomes 21 and 18, which the trim removes only at the ends.
    const std::vector<Case> cases = {
        {"marker and line break only", kCatalogueKey, "E12\r\n", ""},
        {"plain body", kCatalogueKey, "E12" + Lower("<a>x</a>") + "\r\n", "<a>x</a>"},
        {"E12 inside the body is removed", kCatalogueKey,
         "E12" + Lower("ab") + "E12" + Lower("cd"), "abcd"},
        {"one pass: what comes together is not searched again", kCatalogueKey,
         "E12E1E122", "M9:"},
        {"removal does not overlap", kCatalogueKey, "E12EE12", "M"},
        {"%k then ^7", kCatalogueKey, "E12" + Lower("a%k^7b"), "a\r\n=b"},
        {"^ before ^7 stays", kCatalogueKey, "E12" + Lower("x^^7y"), "x^=y"},
        {"shift wraps modulo 256", "N" /* 78 % 34 = 10 */, "E12A\xFA" "B", "K\x04L"},
        {"trim: codes up to 32 at both ends, not above 127", kCatalogueKey,
         "E12" + Lower(" \x01\t\xA0x\xFF\x7F \x20"), "\xA0x\xFF\x7F"},
        {"line breaks in the body are shifted, not kept", kCatalogueKey,
         "E12" + Lower("a") + "\r\n" + Lower("b"), "a\x15\x12" "b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeText(c.key, c.scrambled), c.plain) << c.what;
}

// SetText replaces whatever Lines held. It breaks at CR LF, a lone CR or a lone LF, adds no empty
// line after a final break, and drops everything from the first NUL on, so a leading NUL gives no
// lines.
TEST(StringList, SetTextSplitsAtEveryLineBreakAndStopsAtNul)
{
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    // "\n\r" is two breaks rather than one, because only CR followed by LF is joined; that is
    // where the empty middle line comes from.
    const std::vector<Case> cases = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\r\n", {"a"}},
        {"a\rb\nc", {"a", "b", "c"}},
        {"a\n\r\nb", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}},
        {"\r\n", {""}},
        {std::string("a\nb\0c\nd", 7), {"a", "b"}},
        {std::string("\0abc", 4), {}},
    };
    for (const auto& c : cases) {
        TStringList list;
        list.Lines = {"previous"};
        list.SetText(c.text);
        EXPECT_EQ(list.Lines, c.lines) << testing::PrintToString(c.text);
    }
    // Text writes CR LF after every line, including the last and the empty ones, so three lines
    // give three breaks.
    TStringList list;
    list.Lines = {"a", "", "b"};
    EXPECT_EQ(list.Text(), "a\r\n\r\nb\r\n");
}

// LoadScrambledFile returns 1 when the file starts with the upper-case marker and its bytes were
// decoded as DecodeText does, and 0 when the bytes are taken unchanged. In both cases it splits
// the result into the list as SetText does. The marker counts only at byte 0, so a byte-order mark
// or a blank line in front makes the whole file plain.
TEST(LoadScrambledFile, ResultsAndLines)
{
    TempDir dir;
    struct Case {
        const char* what;
        std::string bytes;
        int result;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"plain XML is taken as read", "<a>\n<b/>\r\n</a>", 0, {"<a>", "<b/>", "</a>"}},
        {"lower-case marker is no marker", "e12" + Lower("x"), 0, {"e12" + Lower("x")}},
        {"byte-order mark before the marker", "\xEF\xBB\xBF" "E12" + Lower("x"), 0,
         {"\xEF\xBB\xBF" "E12" + Lower("x")}},
        {"blank line before the marker", "\r\nE12" + Lower("x"), 0, {"", "E12" + Lower("x")}},
        {"empty file", "", 0, {}},
        {"marker alone", "E12", 1, {}},
        {"scrambled", "E12" + Lower("<a>%k<b c^7\"1\"/>%k</a>"), 1, {"<a>", "<b c=\"1\"/>", "</a>"}},
        {"line breaks that only appear when decoded", "E12" + Lower("a\nb\rc\r\n\nd"), 1, {"a", "b", "c", "", "d"}},
        {"lone CR and LF in a plain file", "a\rb\nc", 0, {"a", "b", "c"}},
        {"NUL ends the text", std::string("<a/>\n<b/>\0\n<c/>", 15), 0, {"<a/>", "<b/>"}},
    };
    for (const auto& c : cases) {
        TStringList list;
        // Seeding a stale line shows that the loader replaces the list rather than appending to
        // it; a file holding only the marker still returns 1 and leaves no lines.
        list.Lines = {"previous"};
        const std::string file = dir.Write("f.kvd", c.bytes);
        EXPECT_EQ(LoadScrambledFile(list, file, kCatalogueKey), c.result) << c.what;
        EXPECT_EQ(list.Lines, c.lines) << c.what;
        // The loader's shortcut gives the same text the list would.
        std::string text;
        // ReadScrambledText must agree with the list on the result code and on the text, which
        // ends each line with CR LF.
        EXPECT_EQ(ReadScrambledText(file, kCatalogueKey, text), c.result) << c.what;
        EXPECT_EQ(text, list.Text()) << c.what;
    }
}

// A missing path and a directory both return -1, replace the list with the single line "Error",
// and give "Error\r\n" as the text.
TEST(LoadScrambledFile, UnreadableGivesErrorLine)
{
    TempDir dir;
    std::filesystem::create_directory(dir.File("folder.kvd"));
    for (const std::string& file : {dir.File("missing.kvd"), dir.File("folder.kvd")}) {
        TStringList list;
        list.Lines = {"previous", "lines"};
        EXPECT_EQ(LoadScrambledFile(list, file, kCatalogueKey), -1) << file;
        EXPECT_EQ(list.Lines, std::vector<std::string>{"Error"}) << file;
        std::string text;
        EXPECT_EQ(ReadScrambledText(file, kCatalogueKey, text), -1) << file;
        EXPECT_EQ(text, "Error\r\n") << file;
    }
}

/*
 * Feeds documents held in memory to the XML reader and checks the tree it builds, the text it
 * keeps and the way it refuses. A test builds a document as a string, hands its bytes and length
 * to an XMLParser, calls Parse once, and only then looks at the root, the errors or the byte
 * counts. Two parameterised suites run tables of texts and of failures, while the larger tables
 * are looped over inside their own tests. Small builders make documents that sit just inside or
 * just past a bound. Since a refused document can leave part of its tree behind, the failure tests
 * walk down from the root to see how far the reading came.
 */
#include "XMLParser.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "KCString.h"

namespace {

// The document element of a parsed document, null when there is none.
const XMLElement* DocumentElement(const XMLParser& parser) {
    // The list's front() has to give null for an empty list, unlike a standard container's: the
    // depth loop of the bounds test ends on that null, and refused documents without a tree come
    // through here too.
    return parser.GetRoot().GetSubElements().front();
}

// The last child of an element, null when it has none.
const XMLElement* LastChild(const XMLElement& element) {
    // The children are walked from first to last, so the cost grows with their number, and the
    // null stays when the loop never runs. Called again on its own result from the root down, this
    // follows the elements begun most recently, which is the open path when the reader stopped
    // inside them.
    const XMLElement* last = nullptr;
    for (const XMLElement* child : element.GetSubElements()) {
        last = child;
    }
    return last;
}

// The document is a std::string rather than a C string so that it can carry NUL bytes, and the
// expected text is UTF-16 as GetText returns it.
struct TextCase {
    const char* what;
    std::string document;
    std::u16string text;  // of the document element
};

// Holds no state: it only ties the test body to the table of cases below.
class XMLTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(XMLTextTest, DocumentElementGetsItsStrippedCharacterData) {
    const TextCase& c = GetParam();
    XMLParser parser(c.document.data(), c.document.size());
    // Stops here on a refusal, since the lines after it need the tree. The case's description is
    // streamed because the test's own name is only a number.
    ASSERT_TRUE(parser.Parse()) << c.what;
    const XMLElement* element = DocumentElement(parser);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->GetText(), c.text) << c.what;
    EXPECT_TRUE(parser.GetErrors().empty());
}

// 254 bytes of "a" and then a two-byte letter: the cut at 255 bytes splits
// the letter, which is dropped whole.
std::string SplitSequencePiece() {
    // The letter takes bytes 255 and 256, so a cut after 255 would keep its first half; the
    // expected text is the 254 letters alone. The final "b" is a literal of its own because a hex
    // escape would otherwise take it as another digit.
    return std::string(254, 'a') + "\xC3\xA9" + "b";
}

// Pieces are stripped one by one and then joined: "x &amp; y" comes as "x ", "&" and " y", giving
// "x&y". The limit of 255 is in bytes of UTF-8, so 253 letters and a two-byte letter just fit. The
// first row states its length, 14, to keep the NUL bytes: 8 of markup, two NULs, "pad" and the
// literal's own terminator. Tests are named by index, as the descriptions hold characters that a
// test name may not.
INSTANTIATE_TEST_SUITE_P(
    Pieces, XMLTextTest,
    ::testing::Values(
        TextCase{"bytes after the last '>' are padding", std::string("<a>x</a>\0\0pad", 14), u"x"},
        TextCase{"a tab in the text becomes a space", "<a>x\ty</a>", u"x y"},
        TextCase{"white space only", "<a>  \r\n\t  </a>", u""},
        TextCase{"a line break splits pieces", "<a>a\nb</a>", u"ab"},
        TextCase{"indentation after a break is lost", "<a>ab\n  cd</a>", u"abcd"},
        TextCase{"a reference is a piece of its own", "<a>x &amp; y</a>", u"x&y"},
        TextCase{"a piece counts with 255 bytes", "<a>" + std::string(300, 'z') + "</a>",
                 std::u16string(255, u'z')},
        TextCase{"the cut drops a split sequence", "<a>" + SplitSequencePiece() + "</a>",
                 std::u16string(254, u'a')},
        TextCase{"a whole sequence before the cut stays",
                 "<a>" + std::string(253, 'a') + "\xC3\xA9" + "bb</a>",
                 std::u16string(253, u'a') + u"\u00E9"},
        TextCase{"characters beyond the basic plane", "<a>\xF0\x9F\x98\x80</a>", u"\U0001F600"},
        TextCase{"a few chained entities expand",
                 "<!DOCTYPE a [<!ENTITY e1 'v'><!ENTITY e2 '&e1;&e1;'>]><a>&e2;</a>", u"vv"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::to_string(info.index); });

// The line breaks and indentation between the elements must leave no trace in the tree, which the
// counts of children check.
TEST(XMLParserTest, TreeKeepsElementsAttributesAndOrder) {
    std::string document =
        "<?xml version='1.0'?>\n"
        "<Model a='1' b='two\tparts'>\n"
        "  <Item Id='x'>first</Item>\n"
        "  <Other/>\n"
        "  <Item Id='y'><Inner>deep</Inner></Item>\n"
        "</Model>\n";
    XMLParser parser(document.data(), document.size());
    ASSERT_TRUE(parser.Parse());
    // The root is a holder without a tag or parent; the document element is its one child.
    EXPECT_TRUE(parser.GetRoot().GetTag().empty());
    EXPECT_EQ(parser.GetRoot().GetParent(), nullptr);
    ASSERT_EQ(parser.GetRoot().GetSubElements().size(), 1u);

    const XMLElement* model = DocumentElement(parser);
    EXPECT_EQ(model->GetTag(), u"Model");
    EXPECT_EQ(model->GetParent(), &parser.GetRoot());
    ASSERT_EQ(model->GetAttributes().size(), 2u);
    EXPECT_EQ(model->GetAttributes()[0].GetName(), u"a");
    // XML turns a literal tab in an attribute's value into a space, so "two\tparts" reads as "two
    // parts".
    EXPECT_EQ(model->GetAttributes()[1].GetValue(), u"two parts");

    std::vector<const XMLElement*> items = model->FindAllSubElements(u"Item");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->GetAttributeValue(u"Id", u""), u"x");
    EXPECT_EQ(items[0]->GetText(), u"first");
    EXPECT_EQ(items[1]->GetAttributeValue(u"Id", u""), u"y");
    // An element's text is its own character data only: "deep" belongs to Inner and does not rise
    // to the Item around it.
    EXPECT_TRUE(items[1]->GetText().empty());
    ASSERT_EQ(items[1]->GetSubElements().size(), 1u);
    EXPECT_EQ(items[1]->GetSubElements().front()->GetText(), u"deep");
    // Compares addresses: the parent has to be the very element that the search returned, not an
    // equal one.
    EXPECT_EQ(items[1]->GetSubElements().front()->GetParent(), items[1]);

    EXPECT_EQ(model->GetSubElements().size(), 3u);
    // Only the case of one letter differs from "Item", so a match here would mean that tags are
    // compared loosely.
    EXPECT_TRUE(model->FindAllSubElements(u"item").empty());
    EXPECT_TRUE(model->FindAllSubElements(u"Unknown").empty());
}

// An empty value asks for the name alone, while any other value has to match as well. The result
// points at the element's own attribute, so the expected results are addresses within
// GetAttributes.
TEST(XMLParserTest, FindAttributeComparesNamesAndValuesExactly) {
    const std::string document = "<E Occurs='Optional' Type='A'/>";
    XMLParser parser(document.data(), document.size());
    ASSERT_TRUE(parser.Parse());
    const XMLElement& element = *DocumentElement(parser);
    ASSERT_EQ(element.GetAttributes().size(), 2u);

    struct Case {
        std::u16string name;
        std::u16string value;
        const XMLAttribute* found;
    };
    // Filled only after the check that there are two attributes, since the rows take the addresses
    // of both.
    const std::vector<Case> cases = {
        {u"Occurs", u"", &element.GetAttributes()[0]},
        {u"Occurs", u"Optional", &element.GetAttributes()[0]},
        {u"Occurs", u"OneOrMore", nullptr},
        {u"occurs", u"", nullptr},  // names compare exactly
        {u"Type", u"a", nullptr},   // so do values
        {u"Type", u"A", &element.GetAttributes()[1]},
        {u"Missing", u"", nullptr},
    };
    for (const Case& c : cases) {
        // Copying each UTF-16 unit into a char for the failure output works because the names and
        // values in the table are plain ASCII.
        EXPECT_EQ(element.FindAttribute(c.name, c.value), c.found)
            << std::string(c.name.begin(), c.name.end()) << "="
            << std::string(c.value.begin(), c.value.end());
    }
    // The fallback is for a missing attribute only; one that is present wins over it.
    EXPECT_EQ(element.GetAttributeValue(u"Occurs", u"none"), u"Optional");
    EXPECT_EQ(element.GetAttributeValue(u"Missing", u"none"), u"none");
}

// A text, a tag or a name that the document repeats is kept once.
TEST(XMLParserTest, RepeatedTextsAreKeptOnce) {
    const std::string document =
        "<Doc><Element Occurs='One'>Id</Element><Element Occurs='One'>Id</Element>"
        "<Other>Id</Other></Doc>";
    XMLParser parser(document.data(), document.size());
    ASSERT_TRUE(parser.Parse());
    // Gathered into a vector so that the three children can be picked by index.
    std::vector<const XMLElement*> children;
    for (const XMLElement* child : DocumentElement(parser)->GetSubElements()) {
        children.push_back(child);
    }
    ASSERT_EQ(children.size(), 3u);
    // These checks compare addresses, not contents: equal strings stored twice would fail them.
    // The getters must therefore return references to the stored strings.
    EXPECT_EQ(&children[0]->GetTag(), &children[1]->GetTag());
    // The first and third children have different tags, so a text is shared across the document
    // and not just among elements of one kind.
    EXPECT_EQ(&children[0]->GetText(), &children[2]->GetText());
    EXPECT_EQ(&children[0]->GetAttributes()[0].GetValue(),
              &children[1]->GetAttributes()[0].GetValue());
    // Sharing alone would also hold if all the texts were wrong, so the content is checked once.
    EXPECT_EQ(children[2]->GetText(), u"Id");
}

// One refused document and what must remain of it. An empty tagsRead means that the tree has no
// element at all.
struct FailureCase {
    const char* what;
    std::string document;
    std::int32_t code;                     // expat's error code
    std::int32_t line;                     // where expat stopped
    std::vector<std::u16string> tagsRead;  // the open path read before the error
};

// Shared by the table of failures and the test of the long chain. A failed ASSERT leaves only this
// function, not the test that called it.
void ExpectRefusedKeepingOneErrorAndWhatWasRead(const FailureCase& c) {
    XMLParser parser(c.document.data(), c.document.size());
    EXPECT_FALSE(parser.Parse()) << c.what;
    // Exactly one error is required before the first is read, as indexing an empty list would be
    // undefined.
    ASSERT_EQ(parser.GetErrors().size(), 1u) << c.what;
    const XMLParserError& error = parser.GetErrors()[0];
    EXPECT_EQ(error.code, c.code) << c.what;
    EXPECT_EQ(error.line, c.line) << c.what;
    EXPECT_FALSE(error.message.empty()) << c.what;
    // -1 where expat had not begun.
    EXPECT_GE(error.byteIndex, -1) << c.what;
    EXPECT_LE(error.byteIndex, static_cast<std::int32_t>(c.document.size())) << c.what;

    std::vector<std::u16string> tags;
    // For "<a>\n<b>\n</a>" this goes from the root to a, then to b, and ends at b's missing child,
    // giving {a, b}.
    for (const XMLElement* e = LastChild(parser.GetRoot()); e != nullptr; e = LastChild(*e)) {
        tags.push_back(e->GetTag());
    }
    EXPECT_EQ(tags, c.tagsRead) << c.what;
    // Parsing again changes nothing.
    EXPECT_FALSE(parser.Parse());
    // A second run that read the document again, or reported its refusal again, would add an error
    // here.
    EXPECT_EQ(parser.GetErrors().size(), 1u);
}

class XMLFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(XMLFailureTest, RefusedDocumentKeepsOneErrorAndWhatWasRead) {
    ExpectRefusedKeepingOneErrorAndWhatWasRead(GetParam());
}

// A length of 3 declares e0 as 'x', e1 as '&e0;' and e2 as '&e1;', then refers to e2, so expanding
// it goes three levels deep. The length must be at least 1, or the reference would name an entity
// "e-1".
std::string EntityChain(int length) {
    std::string document = "<!DOCTYPE r [<!ENTITY e0 'x'>";
    for (int i = 1; i < length; ++i) {
        document += "<!ENTITY e" + std::to_string(i) + " '&e" + std::to_string(i - 1) + ";'>";
    }
    return document + "]><r>&e" + std::to_string(length - 1) + ";</r>";
}

// The row with a NUL gives its length, 16: 11 bytes up to "</b>", the NUL and 4 of "</a>". With
// the document ending at the NUL, a is never closed, which expat reports as no element found. The
// same code comes for "<a", where without a '>' nothing is left to read. After "<a/>" a second
// document element is refused before it enters the tree, so only a is listed.
INSTANTIATE_TEST_SUITE_P(
    Documents, XMLFailureTest,
    ::testing::Values(
        FailureCase{
            "mismatched end tag", "<a>\n<b>\n</a>", XML_ERROR_TAG_MISMATCH, 3, {u"a", u"b"}},
        FailureCase{"a NUL byte ends the document",
                    std::string("<a><b>x</b>\0</a>", 16),
                    XML_ERROR_NO_ELEMENTS,
                    1,
                    {u"a", u"b"}},
        FailureCase{"no byte '>' at all", "<a", XML_ERROR_NO_ELEMENTS, 1, {}},
        FailureCase{"nothing at all", "", XML_ERROR_NO_ELEMENTS, 1, {}},
        FailureCase{"text only", "just text >", XML_ERROR_SYNTAX, 1, {}},
        FailureCase{
            "two document elements", "<a/><b/>", XML_ERROR_JUNK_AFTER_DOC_ELEMENT, 1, {u"a"}},
        FailureCase{"an undefined entity", "<a>&nope;</a>", XML_ERROR_UNDEFINED_ENTITY, 1, {u"a"}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::to_string(info.index); });

// expat expands entities by recursion: a long chain is stopped by the parser
// before it can exhaust the stack.  The document is megabytes long, so it is
// built here rather than in the table, which every run of the program makes.
TEST(XMLParserTest, AChainOfEntitiesTooLongToExpandIsRefused) {
    // The last entity is e99999. XML_ERROR_ABORTED is expat's code for a parse that was stopped
    // from outside it, and the empty path shows that this happens before r is in the tree.
    ExpectRefusedKeepingOneErrorAndWhatWasRead(FailureCase{
        "a chain of entities too long to expand", EntityChain(100000), XML_ERROR_ABORTED, 1, {}});
}

TEST(XMLParserTest, NullBufferIsAnEmptyDocument) {
    // The length of 10 must be ignored when there is no buffer to go with it.
    XMLParser parser(nullptr, 10);
    EXPECT_FALSE(parser.Parse());
    ASSERT_EQ(parser.GetErrors().size(), 1u);
    EXPECT_TRUE(parser.GetRoot().GetSubElements().empty());
}

TEST(XMLParserTest, ReadsNoByteBeyondTheBuffer) {
    // The buffer is a view into a larger one whose bytes after it would
    // close the element: they must not be seen.
    const std::string storage = "<a>text</a>";
    // By the rule that bytes after the last '>' are padding, "text" falls away too. What remains
    // is "<a>", never closed: the parse fails, yet a stands in the tree without a text.
    XMLParser parser(storage.data(), 7);  // "<a>text"
    EXPECT_FALSE(parser.Parse());
    const XMLElement* a = DocumentElement(parser);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->GetText().empty());
}

// A document nested `depth` elements deep, with a text at the bottom.
std::string Nested(unsigned depth) {
    // A depth of 2 gives "<e><e>bottom</e></e>". Each level has a single child, so following first
    // children reaches the bottom.
    std::string document;
    for (unsigned i = 0; i < depth; ++i) {
        document += "<e>";
    }
    document += "bottom";
    for (unsigned i = 0; i < depth; ++i) {
        document += "</e>";
    }
    return document;
}

// A document of `size` bytes, mostly a comment.
std::string OfSize(std::size_t size) {
    std::string document = "<a><!--";
    // The opening "<a><!--" is 7 bytes, already counted by document.size(), and the other 7 are
    // for "-->" and "</a>": a size of 20 gets 6 letters. The size must be at least 14, or the
    // unsigned subtraction wraps around. A comment as filler keeps the tree at one element, so
    // only the size is put to the test.
    document.append(size - document.size() - 7, 'x');
    return document + "--></a>";
}

// More markup than bytes: each entity reference stands for many elements.
std::string Amplified(unsigned references) {
    // One reference is 3 bytes, "&e;", and stands for 200 elements: 400 of them ask for 80000
    // elements with 1200 bytes, and 2 of them for just 400.
    std::string elements;
    for (int i = 0; i < 200; ++i) {
        elements += "<b/>";
    }
    std::string document = "<!DOCTYPE a [<!ENTITY e '" + elements + "'>]><a>";
    for (unsigned i = 0; i < references; ++i) {
        document += "&e;";
    }
    return document + "</a>";
}

// `count` empty elements in a document element, each tagged `tag` and,
// with `numbered`, its number after it.
std::string EmptyElements(unsigned count, const std::string& tag, bool numbered) {
    // With numbers the tags become "<t0/>", "<t1/>" and so on, so that no name repeats and none
    // can share its storage with another.
    std::string document = "<r>";
    for (unsigned i = 0; i < count; ++i) {
        document += "<" + tag + (numbered ? std::to_string(i) : "") + "/>";
    }
    return document + "</r>";
}

// A document within the bounds is read whole; one beyond a bound is
// refused saying which, before any of its tree is made.  The reading,
// expat's memory and the tree's, keeps within its bound either way.
TEST(XMLParserTest, ADocumentIsBoundedInSizeDepthAndMemory) {
    // Only the beginning of the message, since the figure that follows it is not spelled out here.
    // As UTF-8 it can stand in the table beside the plain strings.
    const std::string memory = KCString(u"reading the document would take more than ").AsUTF8();
    struct Case {
        const char* what;
        std::string document;
        bool accepted;
        std::string message;  // the start of the error's message
        unsigned depth;       // of the tree read
    };
    // Depth and size are each tried exactly at the bound and one past it, so a comparison that is
    // off by one fails a row. The messages spell the bounds out as numbers, so changing a constant
    // means changing its text here as well.
    const Case cases[] = {
        {"as deep as may be", Nested(XMLParser::kMaxDepth), true, "", XMLParser::kMaxDepth},
        {"a level too deep", Nested(XMLParser::kMaxDepth + 1), false,
         "the document nests elements more than 256 deep", 0},
        {"as large as may be", OfSize(XMLParser::kMaxDocumentBytes), true, "", 1},
        {"a byte too large", OfSize(XMLParser::kMaxDocumentBytes + 1), false,
         "the document holds more than 16777216 bytes", 0},
        {"elements that take more than the bound", EmptyElements(100000, "a", false), false, memory,
         0},
        {"distinct tags that take more than the bound", EmptyElements(100000, "t", true), false,
         memory, 0},
        {"entities that make a tree larger than the bound", Amplified(400), false, memory, 0},
        {"entities that make a tree within the bound", Amplified(2), true, "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XMLParser parser(c.document.data(), c.document.size());
        EXPECT_EQ(parser.Parse(), c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(parser.GetErrors().empty());
        } else {
            ASSERT_EQ(parser.GetErrors().size(), 1u);
            const std::string message = KCString(parser.GetErrors()[0].message).AsUTF8();
            // Compares as many characters as the case gives, so a row may hold just the start of a
            // message.
            EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
            EXPECT_GE(parser.GetErrors()[0].line, 1);
            // Zero shows that the refusal came before any tree was made, unlike the failures
            // above, which keep what was read.
            EXPECT_EQ(parser.GetTreeBytes(), 0u);
        }
        unsigned depth = 0;
        // Follows first children until front() gives null. The accepted document with entities
        // counts 2, for a and the first b; a refused one counts 0.
        for (const XMLElement* e = DocumentElement(parser); e != nullptr;
             e = e->GetSubElements().front()) {
            ++depth;
        }
        EXPECT_EQ(depth, c.depth);
        // Checked for accepted and refused documents alike: the bound depends on the document's
        // size, not on the outcome.
        EXPECT_LE(parser.GetPeakBytes(), XMLParser::MemoryBound(c.document.size()));
        EXPECT_LE(parser.GetTreeBytes(), parser.GetPeakBytes());
    }
}

// A document is read from its own bytes: an entity that stands for a file,
// or that is declared where the reader does not look, is not read, and the
// document is refused naming the entity and the elements it stands in; the
// tree keeps what was read before.  Passed over, the entity would take away
// what it stands for without a word, such as the name of an operation.
TEST(XMLParserTest, AnEntityFromOutsideTheDocumentIsRefusedNamingWhereItStands) {
    struct Case {
        const char* what;
        std::string document;
        std::int32_t code;
        std::int32_t line;
        std::u16string message;
        std::vector<std::u16string> tagsRead;  // the open path read before it
    };
    // The path in a message shows at most three elements: five deep, the outer two give way to an
    // ellipsis. Left unread, the reference in '1&foo;0' would turn the value into "10", a
    // plausible but different length. Declarations that follow an unread parameter entity do not
    // count either, as that entity might have declared the same name first. An entity in a default
    // value is refused within the type declaration, hence the empty path there.
    const Case cases[] = {
        {"an entity that stands for a file",
         "<!DOCTYPE D [<!ENTITY ext SYSTEM 'file:/etc/hostname'>]>\n"
         "<D>\n<ManagerDef Type='OrderManager'>\n<Query>&ext;</Query>\n</ManagerDef>\n</D>",
         XML_ERROR_EXTERNAL_ENTITY_HANDLING,
         4,
         u"the entity \"ext\" in <D><ManagerDef Type=\"OrderManager\"><Query> stands for "
         u"file:/etc/hostname, outside the document, which is not read",
         {u"D", u"ManagerDef", u"Query"}},
        {"an entity that stands for a file, within another entity",
         "<!DOCTYPE D [<!ENTITY ext SYSTEM 'http://host/q'><!ENTITY wrap 'x&ext;'>]>"
         "<D><Query>&wrap;</Query></D>",
         XML_ERROR_EXTERNAL_ENTITY_HANDLING,
         1,
         u"the entity \"ext\" in <D><Query> stands for http://host/q, outside the document, "
         u"which is not read",
         {u"D", u"Query"}},
        {"an entity of an outside declaration",
         "<!DOCTYPE D SYSTEM 'file:/tmp/defs.dtd'>\n<D>\n<Query>&ext;</Query></D>",
         XML_ERROR_ABORTED,
         3,
         u"the entity \"ext\" in <D><Query> is declared outside the document, which is not "
         u"read",
         {u"D", u"Query"}},
        {"an entity declared after a parameter entity that is not read",
         "<!DOCTYPE D [<!ENTITY % defs SYSTEM 'file:/tmp/defs'>%defs;<!ENTITY in 'x'>]>"
         "<D><E Id='1'><F><G><H>&in;</H></G></F></E></D>",
         XML_ERROR_ABORTED,
         1,
         u"the entity \"in\" in \u2026<F><G><H> is declared outside the document, which is "
         u"not read",
         {u"D", u"E", u"F", u"G", u"H"}},
        // expat passes over such a reference inside an attribute's value,
        // and the value would be read without it.
        {"an entity of an outside declaration in an attribute's value",
         "<!DOCTYPE D SYSTEM 'file:/tmp/defs.dtd'>\n<D>\n<ElementDef Id='Name' Length='1&foo;0'/>"
         "</D>",
         XML_ERROR_ABORTED,
         3,
         u"the entity \"foo\" in the value of Length in <D><ElementDef Id=\"Name\"> is declared "
         u"outside the document, which is not read",
         {u"D", u"ElementDef"}},
        {"an entity of an outside declaration at the start of the first value",
         "<!DOCTYPE D SYSTEM 'file:/tmp/defs.dtd'><D><ElementDef Datatype='&foo;ui4'/></D>",
         XML_ERROR_ABORTED,
         1,
         u"the entity \"foo\" in the value of Datatype in <D><ElementDef Datatype=\"ui4\"> is "
         u"declared outside the document, which is not read",
         {u"D", u"ElementDef"}},
        {"an entity of an outside declaration within an entity in an attribute's value",
         "<!DOCTYPE D SYSTEM 'file:/tmp/defs.dtd' [<!ENTITY len '1&foo;'>]>"
         "<D><E Length='&len;0'/></D>",
         XML_ERROR_ABORTED,
         1,
         u"the entity \"foo\", within the entity \"len\", in the value of Length in "
         u"<D><E Length=\"10\"> is declared outside the document, which is not read",
         {u"D", u"E"}},
        {"an entity of an outside declaration in an element of an entity's text",
         "<!DOCTYPE D SYSTEM 'file:/tmp/defs.dtd' [<!ENTITY def '<E Length=\"1&foo;0\"/>'>]>"
         "<D>&def;</D>",
         XML_ERROR_ABORTED,
         1,
         u"the entity \"foo\", within the entity \"def\", in <D><E Length=\"10\"> is declared "
         u"outside the document, which is not read",
         {u"D", u"E"}},
        {"an entity of an outside declaration in an attribute's default",
         "<!DOCTYPE D SYSTEM 'file:/tmp/defs.dtd' [<!ATTLIST E Length CDATA '1&foo;0'>]>"
         "<D><E/></D>",
         XML_ERROR_ABORTED,
         1,
         u"the entity \"foo\" in the default value of Length of E in the document's type "
         u"declaration is declared outside the document, which is not read",
         {}},
        {"an entity in an attribute's value after a parameter entity that is not read",
         "<!DOCTYPE D [<!ENTITY % defs SYSTEM 'file:/tmp/defs'>%defs;<!ENTITY in 'x'>]>"
         "<D><E Id='1&in;'/></D>",
         XML_ERROR_ABORTED,
         1,
         u"the entity \"in\" in the value of Id in <D><E Id=\"1\"> is declared outside the "
         u"document, which is not read",
         {u"D", u"E"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XMLParser parser(c.document.data(), c.document.size());
        EXPECT_FALSE(parser.Parse());
        ASSERT_EQ(parser.GetErrors().size(), 1u);
        const XMLParserError& error = parser.GetErrors()[0];
        // The whole message is compared, so any change of its wording has to be made in the table
        // too. The UTF-8 copy is there to make a failure readable.
        EXPECT_EQ(error.message, c.message) << KCString(error.message).AsUTF8();
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.line, c.line);
        std::vector<std::u16string> tags;
        // The element whose attribute holds the entity is part of this path: in such a row it is
        // the last tag.
        for (const XMLElement* e = LastChild(parser.GetRoot()); e != nullptr; e = LastChild(*e)) {
            tags.push_back(e->GetTag());
        }
        EXPECT_EQ(tags, c.tagsRead);
    }
}

// Beside declarations outside the document, which are not read, what the
// document declares itself is read in attribute values as anywhere.
TEST(XMLParserTest, AttributeValuesReadTheEntitiesTheDocumentDeclares) {
    struct Case {
        const char* what;
        std::string document;
        std::u16string value;  // of V of the last element read
    };
    // Each row names an outside declaration, which is what lets a reference to an undeclared
    // entity be passed over instead of being an error in itself. The row with "&foo;" inside a
    // comment must be accepted, because text in a comment is no reference.
    const Case cases[] = {
        {"an entity", "<!DOCTYPE D SYSTEM 'defs.dtd' [<!ENTITY len '12'>]><D V='&len;'/>", u"12"},
        {"an entity that refers to another",
         "<!DOCTYPE D SYSTEM 'defs.dtd' [<!ENTITY a 'x'><!ENTITY b '&a;y'>]><D V='&b;'/>", u"xy"},
        {"predefined entities and characters",
         "<!DOCTYPE D SYSTEM 'defs.dtd'><D V='a&amp;b&#38;c&lt;&quot;'/>", u"a&b&c<\""},
        {"an entity's text with a reference in a comment",
         "<!DOCTYPE D SYSTEM 'defs.dtd' [<!ENTITY e '<!-- &foo; --><E V=\"1\"/>'>]><D>&e;</D>",
         u"1"},
        {"a default value", "<!DOCTYPE D SYSTEM 'defs.dtd' [<!ATTLIST D V CDATA 'a&amp;b'>]><D/>",
         u"a&b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XMLParser parser(c.document.data(), c.document.size());
        ASSERT_TRUE(parser.Parse());
        const XMLElement* last = &parser.GetRoot();
        // Goes down last children to the innermost element: from D to E where an entity brings an
        // element in, and no further than D in the other rows.
        while (LastChild(*last) != nullptr) {
            last = LastChild(*last);
        }
        // The fallback "(none)" tells a missing attribute apart from one whose value was read as
        // empty.
        EXPECT_EQ(last->GetAttributeValue(u"V", u"(none)"), c.value);
    }
}

TEST(XMLParserTest, TheBottomOfTheDeepestDocumentKeepsItsText) {
    const std::string document = Nested(XMLParser::kMaxDepth);
    // Held by a pointer so that the parser can be destroyed inside the test, at a chosen point.
    auto parser = std::make_unique<XMLParser>(document.data(), document.size());
    ASSERT_TRUE(parser->Parse());
    const XMLElement* element = &parser->GetRoot();
    // Tests for children before taking the first one, so the loop ends on the innermost element
    // itself and not on null.
    while (!element->GetSubElements().empty()) {
        element = element->GetSubElements().front();
    }
    EXPECT_EQ(element->GetText(), u"bottom");
    // Taking down a tree of the greatest depth is part of the test. The element found above points
    // into that tree and must not be used after this.
    parser.reset();
}

}  // namespace

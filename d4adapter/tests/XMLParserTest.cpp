#include "XMLParser.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// The document element of a parsed document, null when there is none.
const XMLElement* DocumentElement(const XMLParser& parser) {
    const auto& children = parser.GetRoot().GetSubElements();
    return children.empty() ? nullptr : children.front().get();
}

struct TextCase {
    const char* what;
    std::string document;
    std::u16string text;  // of the document element
};

class XMLTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(XMLTextTest, DocumentElementGetsItsStrippedCharacterData) {
    const TextCase& c = GetParam();
    XMLParser parser(c.document.data(), c.document.size());
    ASSERT_TRUE(parser.Parse()) << c.what;
    const XMLElement* element = DocumentElement(parser);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->GetText(), c.text) << c.what;
    EXPECT_TRUE(parser.GetErrors().empty());
}

// 254 bytes of "a" and then a two-byte letter: the cut at 255 bytes splits
// the letter, which is dropped whole.
std::string SplitSequencePiece() {
    return std::string(254, 'a') + "\xC3\xA9" + "b";
}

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
    EXPECT_TRUE(parser.GetRoot().GetTag().empty());
    EXPECT_EQ(parser.GetRoot().GetParent(), nullptr);
    ASSERT_EQ(parser.GetRoot().GetSubElements().size(), 1u);

    const XMLElement* model = DocumentElement(parser);
    EXPECT_EQ(model->GetTag(), u"Model");
    EXPECT_EQ(model->GetParent(), &parser.GetRoot());
    ASSERT_EQ(model->GetAttributes().size(), 2u);
    EXPECT_EQ(model->GetAttributes()[0].GetName(), u"a");
    EXPECT_EQ(model->GetAttributes()[1].GetValue(), u"two parts");

    std::vector<const XMLElement*> items = model->FindAllSubElements(u"Item");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->GetAttributeValue(u"Id", u""), u"x");
    EXPECT_EQ(items[0]->GetText(), u"first");
    EXPECT_EQ(items[1]->GetAttributeValue(u"Id", u""), u"y");
    EXPECT_TRUE(items[1]->GetText().empty());
    ASSERT_EQ(items[1]->GetSubElements().size(), 1u);
    EXPECT_EQ(items[1]->GetSubElements()[0]->GetText(), u"deep");
    EXPECT_EQ(items[1]->GetSubElements()[0]->GetParent(), items[1]);

    EXPECT_EQ(model->GetSubElements().size(), 3u);
    EXPECT_TRUE(model->FindAllSubElements(u"item").empty());
    EXPECT_TRUE(model->FindAllSubElements(u"Unknown").empty());
}

TEST(XMLParserTest, FindAttributeLooksAtTheFirstOfItsNameOnly) {
    // expat refuses a repeated attribute, so the element is made by hand.
    XMLElement element(nullptr, u"E");
    element.AddAttribute(XMLAttribute(u"Occurs", u"Optional"));
    element.AddAttribute(XMLAttribute(u"Type", u"A"));
    element.AddAttribute(XMLAttribute(u"Occurs", u"OneOrMore"));

    struct Case {
        std::u16string name;
        std::u16string value;
        const XMLAttribute* found;
    };
    const std::vector<Case> cases = {
        {u"Occurs", u"", &element.GetAttributes()[0]},
        {u"Occurs", u"Optional", &element.GetAttributes()[0]},
        {u"Occurs", u"OneOrMore", nullptr},  // a later one of that name is not seen
        {u"occurs", u"", nullptr},           // names compare exactly
        {u"Type", u"a", nullptr},            // so do values
        {u"Type", u"A", &element.GetAttributes()[1]},
        {u"Missing", u"", nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(element.FindAttribute(c.name, c.value), c.found)
            << std::string(c.name.begin(), c.name.end()) << "="
            << std::string(c.value.begin(), c.value.end());
    }
    EXPECT_EQ(element.GetAttributeValue(u"Occurs", u"none"), u"Optional");
    EXPECT_EQ(element.GetAttributeValue(u"Missing", u"none"), u"none");
}

struct FailureCase {
    const char* what;
    std::string document;
    std::int32_t code;                     // expat's error code
    std::int32_t line;                     // where expat stopped
    std::vector<std::u16string> tagsRead;  // the open path read before the error
};

void ExpectRefusedKeepingOneErrorAndWhatWasRead(const FailureCase& c) {
    XMLParser parser(c.document.data(), c.document.size());
    EXPECT_FALSE(parser.Parse()) << c.what;
    ASSERT_EQ(parser.GetErrors().size(), 1u) << c.what;
    const XMLParserError& error = parser.GetErrors()[0];
    EXPECT_EQ(error.code, c.code) << c.what;
    EXPECT_EQ(error.line, c.line) << c.what;
    EXPECT_FALSE(error.message.empty()) << c.what;
    // -1 where expat had not begun.
    EXPECT_GE(error.byteIndex, -1) << c.what;
    EXPECT_LE(error.byteIndex, static_cast<std::int32_t>(c.document.size())) << c.what;

    std::vector<std::u16string> tags;
    for (const XMLElement* e = &parser.GetRoot(); !e->GetSubElements().empty();
         e = e->GetSubElements().back().get()) {
        tags.push_back(e->GetSubElements().back()->GetTag());
    }
    EXPECT_EQ(tags, c.tagsRead) << c.what;
    // Parsing again changes nothing.
    EXPECT_FALSE(parser.Parse());
    EXPECT_EQ(parser.GetErrors().size(), 1u);
}

class XMLFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(XMLFailureTest, RefusedDocumentKeepsOneErrorAndWhatWasRead) {
    ExpectRefusedKeepingOneErrorAndWhatWasRead(GetParam());
}

std::string EntityChain(int length) {
    std::string document = "<!DOCTYPE r [<!ENTITY e0 'x'>";
    for (int i = 1; i < length; ++i) {
        document += "<!ENTITY e" + std::to_string(i) + " '&e" + std::to_string(i - 1) + ";'>";
    }
    return document + "]><r>&e" + std::to_string(length - 1) + ";</r>";
}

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
    ExpectRefusedKeepingOneErrorAndWhatWasRead(FailureCase{
        "a chain of entities too long to expand", EntityChain(100000), XML_ERROR_ABORTED, 1, {}});
}

TEST(XMLParserTest, NullBufferIsAnEmptyDocument) {
    XMLParser parser(nullptr, 10);
    EXPECT_FALSE(parser.Parse());
    ASSERT_EQ(parser.GetErrors().size(), 1u);
    EXPECT_TRUE(parser.GetRoot().GetSubElements().empty());
}

TEST(XMLParserTest, ReadsNoByteBeyondTheBuffer) {
    // The buffer is a view into a larger one whose bytes after it would
    // close the element: they must not be seen.
    const std::string storage = "<a>text</a>";
    XMLParser parser(storage.data(), 7);  // "<a>text"
    EXPECT_FALSE(parser.Parse());
    const XMLElement* a = DocumentElement(parser);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->GetText().empty());
}

TEST(XMLParserTest, DeepDocumentIsBuiltAndDestroyedWithoutRecursion) {
    constexpr int kDepth = 100000;
    std::string document;
    document.reserve(kDepth * 8 + 8);
    for (int i = 0; i < kDepth; ++i) {
        document += "<e>";
    }
    document += "bottom";
    for (int i = 0; i < kDepth; ++i) {
        document += "</e>";
    }
    auto parser = std::make_unique<XMLParser>(document.data(), document.size());
    ASSERT_TRUE(parser->Parse());
    int depth = 0;
    const XMLElement* element = &parser->GetRoot();
    while (!element->GetSubElements().empty()) {
        element = element->GetSubElements().front().get();
        ++depth;
    }
    EXPECT_EQ(depth, kDepth);
    EXPECT_EQ(element->GetText(), u"bottom");
    parser.reset();
}

}  // namespace

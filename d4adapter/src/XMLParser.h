// The small XML tree that the metadata reader walks: one document held in
// memory, parsed by expat into elements with their attributes and text.
//
// Every text of the tree is 16-bit units, decoded from the UTF-8 that expat
// hands over.  An element's text is its character data with the white space
// around each piece removed, so that a line break and the indentation after
// it vanish; a piece counts only with its first 255 bytes.
//
// The tree may be as deep as the document is: building, walking and
// destroying it never recurse.
#ifndef D4ADAPTER_SRC_XMLPARSER_H_
#define D4ADAPTER_SRC_XMLPARSER_H_

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct XML_ParserStruct;

class XMLAttribute {
  public:
    XMLAttribute(std::u16string name, std::u16string value)
        : name_(std::move(name)), value_(std::move(value)) {}

    const std::u16string& GetName() const { return name_; }
    const std::u16string& GetValue() const { return value_; }

  private:
    std::u16string name_;
    std::u16string value_;
};

class XMLElement {
  public:
    // A childless element with empty text.  `parent` is null for the root.
    XMLElement(XMLElement* parent, std::u16string tag);
    ~XMLElement();
    XMLElement(const XMLElement&) = delete;
    XMLElement& operator=(const XMLElement&) = delete;

    XMLElement* GetParent() const { return parent_; }
    const std::u16string& GetTag() const { return tag_; }
    const std::u16string& GetText() const { return text_; }
    void AppendText(std::u16string_view text) { text_ += text; }

    void AddSubElement(std::unique_ptr<XMLElement> child);
    void AddAttribute(XMLAttribute attribute);

    // The children and the attributes in document order.
    const std::vector<std::unique_ptr<XMLElement>>& GetSubElements() const { return children_; }
    const std::vector<XMLAttribute>& GetAttributes() const { return attributes_; }

    // The first attribute named `name` (exact comparison).  With an empty
    // `value` it is the answer; otherwise it is the answer only when its
    // value is `value`: a later attribute of that name is never looked at.
    const XMLAttribute* FindAttribute(std::u16string_view name,
                                      std::u16string_view value = {}) const;
    // The value of the first attribute named `name`, or `defaultValue`.
    std::u16string GetAttributeValue(std::u16string_view name,
                                     std::u16string_view defaultValue) const;
    // The children tagged `tag`, in document order.
    std::vector<const XMLElement*> FindAllSubElements(std::u16string_view tag) const;

  private:
    XMLElement* parent_;
    std::u16string tag_;
    std::u16string text_;
    std::vector<std::unique_ptr<XMLElement>> children_;
    std::vector<XMLAttribute> attributes_;
};

// What expat said about a document it refused.
struct XMLParserError {
    std::u16string message;
    std::int32_t code = 0;
    std::int32_t line = 0;
    std::int32_t column = 0;
    std::int32_t byteIndex = 0;
};

class XMLParser {
  public:
    // Most entity declarations a document may make.  expat expands entities
    // that name one another by recursion, one level per entity, so an
    // unbounded chain of them would exhaust the stack.
    static constexpr unsigned kMaxEntityDeclarations = 256;

    // A parser over the caller's bytes, which must live until Parse has
    // returned.  Nothing is read yet.
    XMLParser(const char* data, std::size_t length);
    ~XMLParser();
    XMLParser(const XMLParser&) = delete;
    XMLParser& operator=(const XMLParser&) = delete;

    // Parses the document, once: true when expat accepted it whole.  After
    // a failure the tree holds what was read before the error, and
    // GetErrors() the error.  Later calls give the first answer again.
    bool Parse();

    // The root: no tag, no parent; the document element is its child.
    const XMLElement& GetRoot() const { return root_; }
    const std::vector<XMLParserError>& GetErrors() const { return errors_; }

  private:
    struct Handlers;

    bool ParseBuffer();
    void AddError(XMLParserError error) { errors_.push_back(std::move(error)); }

    const char* data_;
    std::size_t length_;
    XML_ParserStruct* expat_ = nullptr;  // while Parse runs
    std::exception_ptr failure_;         // thrown by a call-back
    std::vector<XMLParserError> errors_;
    XMLElement root_;
    std::vector<XMLElement*> open_;  // innermost last; the tree owns them
    unsigned entityDeclarations_ = 0;
    std::u16string refusal_;  // why the parse was stopped, or expat's text
    bool parsed_ = false;
    bool accepted_ = false;
};

#endif  // D4ADAPTER_SRC_XMLPARSER_H_

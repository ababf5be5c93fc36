// The small XML tree that the metadata reader walks: one document held in
// memory, parsed by expat into elements with their attributes and text.
//
// Every text of the tree is 16-bit units, decoded from the UTF-8 that expat
// hands over.  An element's text is its character data with the white space
// around each piece removed, so that a line break and the indentation after
// it vanish; a piece counts only with its first 255 bytes.
//
// A document is bounded: it may hold at most kMaxDocumentBytes bytes, nest
// at most kMaxDepth elements deep, and it and its reading, expat's memory
// and the tree's, may take at most kMaxMemoryFactor times its size (and
// kMemoryAllowance bytes besides), which entities that expand into more
// markup than they take would otherwise outgrow.  The document is read
// twice: once to measure what its tree would take, building nothing, and
// only when it keeps its bounds a second time to build the tree, so that a
// document beyond a bound is refused, saying which, before its tree costs
// memory.  An entity that stands for something outside the document, or
// that is declared there, is not read, in an element's text or in an
// attribute's value alike: the document is refused, naming the entity and
// where it stands.
//
// The tree is compact: its elements and attributes lie in blocks that the
// parser owns, linked by pointers, and every text, tag and name is kept
// once however often the document repeats it.  Building, walking and
// destroying it never recurse.
#ifndef D4ADAPTER_SRC_XMLPARSER_H_
#define D4ADAPTER_SRC_XMLPARSER_H_

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class XMLAttribute {
  public:
    const std::u16string& GetName() const { return *name_; }
    const std::u16string& GetValue() const { return *value_; }

  private:
    friend class XMLParser;

    const std::u16string* name_ = nullptr;
    const std::u16string* value_ = nullptr;
};

class XMLElement {
  public:
    // The children of an element in document order, walked forward.
    class Children {
      public:
        class Iterator {
          public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = const XMLElement*;
            using difference_type = std::ptrdiff_t;
            using pointer = const XMLElement* const*;
            using reference = const XMLElement*;

            Iterator() = default;
            explicit Iterator(const XMLElement* at) : at_(at) {}
            const XMLElement* operator*() const { return at_; }
            Iterator& operator++() {
                at_ = at_->nextSibling_;
                return *this;
            }
            Iterator operator++(int) {
                Iterator before = *this;
                ++*this;
                return before;
            }
            bool operator==(const Iterator& other) const = default;

          private:
            const XMLElement* at_ = nullptr;
        };

        explicit Children(const XMLElement& parent) : parent_(parent) {}
        Iterator begin() const { return Iterator(parent_.firstChild_); }
        Iterator end() const { return Iterator(); }
        std::size_t size() const { return parent_.childCount_; }
        bool empty() const { return parent_.firstChild_ == nullptr; }
        // The first child; null when there is none.
        const XMLElement* front() const { return parent_.firstChild_; }

      private:
        const XMLElement& parent_;
    };

    XMLElement() = default;
    XMLElement(const XMLElement&) = delete;
    XMLElement& operator=(const XMLElement&) = delete;

    // Null for the root.
    const XMLElement* GetParent() const { return parent_; }
    const std::u16string& GetTag() const { return *tag_; }
    const std::u16string& GetText() const { return *text_; }

    // The children and the attributes in document order.
    Children GetSubElements() const { return Children(*this); }
    std::span<const XMLAttribute> GetAttributes() const { return {attributes_, attributeCount_}; }

    // The first attribute named `name` (exact comparison).  With an empty
    // `value` it is the answer; otherwise it is the answer only when its
    // value is `value`.
    const XMLAttribute* FindAttribute(std::u16string_view name,
                                      std::u16string_view value = {}) const;
    // The value of the first attribute named `name`, or `defaultValue`.
    std::u16string GetAttributeValue(std::u16string_view name,
                                     std::u16string_view defaultValue) const;
    // The children tagged `tag`, in document order.
    std::vector<const XMLElement*> FindAllSubElements(std::u16string_view tag) const;
    // Where the element stands, for messages: the innermost elements down
    // to it, each with its tag and first attribute, such as
    // "…<ElementDef Id="Order"><Group><Element>".
    std::u16string Path() const;

  private:
    friend class XMLParser;

    static const std::u16string kNoText;

    const XMLElement* parent_ = nullptr;
    const XMLElement* firstChild_ = nullptr;
    const XMLElement* nextSibling_ = nullptr;
    const std::u16string* tag_ = &kNoText;
    const std::u16string* text_ = &kNoText;
    const XMLAttribute* attributes_ = nullptr;
    std::uint32_t attributeCount_ = 0;
    std::uint32_t childCount_ = 0;
};

// What expat said about a document it refused, or the bound it broke.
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
    // The bounds of a document: its bytes; the depth of its elements, far
    // beyond what metadata nests, as every level open at once costs expat
    // and the reader memory; and the memory that the document and its
    // reading, expat's and the tree's, hold at once, as a multiple of its
    // bytes, with an allowance for expat's own tables and buffer and the
    // few elements of a small document.
    static constexpr std::size_t kMaxDocumentBytes = std::size_t{16} << 20;
    static constexpr unsigned kMaxDepth = 256;
    static constexpr std::size_t kMaxMemoryFactor = 10;
    static constexpr std::size_t kMemoryAllowance = std::size_t{256} << 10;
    // The memory that the reading of a document of `bytes` bytes may take
    // besides the document's own.
    static constexpr std::size_t MemoryBound(std::size_t bytes) {
        return (kMaxMemoryFactor - 1) * bytes + kMemoryAllowance;
    }

    // A parser over the caller's bytes, which must live until Parse has
    // returned.  Nothing is read yet.
    XMLParser(const char* data, std::size_t length);
    ~XMLParser();
    XMLParser(const XMLParser&) = delete;
    XMLParser& operator=(const XMLParser&) = delete;

    // Parses the document, once: true when expat accepted it whole within
    // the bounds.  After expat refused it, or an entity that is not read
    // stopped it, the tree holds what was read before; after a bound
    // stopped it, the tree is empty.  GetErrors() then holds the reason.
    // Later calls give the first answer again.
    bool Parse();

    // The root: no tag, no parent; the document element is its child.
    const XMLElement& GetRoot() const { return root_; }
    const std::vector<XMLParserError>& GetErrors() const { return errors_; }
    // The bytes the tree takes, as the bound on the reading counts them.
    std::size_t GetTreeBytes() const { return treeBytes_; }
    // The most memory the reading held at once, expat's and the tree's, as
    // the bound counts it.
    std::size_t GetPeakBytes() const { return peakBytes_; }

  private:
    class Pass;
    // A text's fingerprint, and the set of them that a measure keeps in
    // the texts' stead.
    class Fingerprint;
    class Fingerprints;
    // The general entities a document declares, and where they lead.
    class DeclaredEntities;
    // A run of objects that stays where it is while more are made.
    template <class T>
    class Blocks;

    bool ParseBuffer(std::string_view document);
    void AddError(XMLParserError error) { errors_.push_back(std::move(error)); }

    const char* data_;
    std::size_t length_;
    std::vector<XMLParserError> errors_;
    XMLElement root_;
    std::unique_ptr<Blocks<XMLElement>> elements_;
    std::unique_ptr<Blocks<XMLAttribute>> attributes_;
    std::unordered_set<std::u16string> texts_;
    std::size_t treeBytes_ = 0;
    std::size_t peakBytes_ = 0;
    bool parsed_ = false;
    bool accepted_ = false;
};

#endif  // D4ADAPTER_SRC_XMLPARSER_H_

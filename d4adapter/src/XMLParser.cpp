#include "XMLParser.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include "KCString.h"

namespace {

// A piece of character data counts with this many bytes at most.
constexpr std::size_t kMaxPieceBytes = 255;
// expat takes the document's length as an int.
static_assert(XMLParser::kMaxDocumentBytes <= static_cast<std::size_t>(INT_MAX));

// What the heap takes for a block of `bytes`: the block and its header, in
// steps of 16 bytes.  The tree is counted as the heap holds it, so that
// its bound holds for the memory and not only for the objects.
constexpr std::size_t HeapBlock(std::size_t bytes) {
    return std::max<std::size_t>(32, (bytes + sizeof(std::size_t) + 15) / 16 * 16);
}
// What a text kept once costs besides its units: the set's node (its link,
// the string and the hash), and two buckets, as the set grows by doubling.
constexpr std::size_t kKeptTextBytes =
    HeapBlock(sizeof(void*) + sizeof(std::u16string) + sizeof(std::size_t)) + 2 * sizeof(void*);

std::u16string Decode(std::string_view utf8) {
    return KCString::FromUTF8(utf8).str();
}

std::u16string Number(std::size_t value) {
    return KCString::FromUInt(value).str();
}

std::int32_t Clamp32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// The number of bytes of the UTF-8 sequence that `lead` begins; 0 for a
// continuation byte.
std::size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        return 2;
    }
    if ((lead & 0xF0) == 0xE0) {
        return 3;
    }
    if ((lead & 0xF8) == 0xF0) {
        return 4;
    }
    return 0;
}

// The first bytes of a piece, cut so that no multi-byte sequence is split:
// a sequence that the cut would split is left out whole.
std::string_view CutPiece(std::string_view piece) {
    if (piece.size() <= kMaxPieceBytes) {
        return piece;
    }
    std::string_view kept = piece.substr(0, kMaxPieceBytes);
    std::size_t lead = kept.size();
    while (lead > 0 && kept.size() - lead < 4) {
        --lead;
        std::size_t length = SequenceLength(static_cast<unsigned char>(kept[lead]));
        if (length != 0) {
            if (lead + length > kept.size()) {
                kept = kept.substr(0, lead);
            }
            break;
        }
    }
    return kept;
}

std::string_view Strip(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\n\v\f\r";
    std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// The units a string keeps outside itself; none while they fit inside.
std::size_t OutsideBytes(const std::u16string& text) {
    const auto* inside = reinterpret_cast<const char*>(&text);
    const auto* units = reinterpret_cast<const char*>(text.data());
    const bool local = units >= inside && units < inside + sizeof text;
    return local ? 0 : HeapBlock((text.capacity() + 1) * sizeof(char16_t));
}

}  // namespace

const std::u16string XMLElement::kNoText;

const XMLAttribute* XMLElement::FindAttribute(std::u16string_view name,
                                              std::u16string_view value) const {
    for (const XMLAttribute& attribute : GetAttributes()) {
        if (attribute.GetName() == name) {
            return value.empty() || attribute.GetValue() == value ? &attribute : nullptr;
        }
    }
    return nullptr;
}

std::u16string XMLElement::GetAttributeValue(std::u16string_view name,
                                             std::u16string_view defaultValue) const {
    const XMLAttribute* attribute = FindAttribute(name);
    return attribute != nullptr ? attribute->GetValue() : std::u16string(defaultValue);
}

std::vector<const XMLElement*> XMLElement::FindAllSubElements(std::u16string_view tag) const {
    std::vector<const XMLElement*> found;
    for (const XMLElement* child : GetSubElements()) {
        if (child->GetTag() == tag) {
            found.push_back(child);
        }
    }
    return found;
}

template <class T>
class XMLParser::Blocks {
  public:
    // `count` objects side by side, made by their default constructor.
    T* Make(std::size_t count) {
        if (count > kBlockObjects) {
            blocks_.push_back(std::make_unique<T[]>(count));
            return blocks_.back().get();
        }
        if (current_ == nullptr || used_ + count > kBlockObjects) {
            blocks_.push_back(std::make_unique<T[]>(kBlockObjects));
            current_ = blocks_.back().get();
            used_ = 0;
        }
        T* made = current_ + used_;
        used_ += count;
        return made;
    }

  private:
    static constexpr std::size_t kBlockObjects = 256;

    std::vector<std::unique_ptr<T[]>> blocks_;
    T* current_ = nullptr;
    std::size_t used_ = 0;
};

// expat's call-backs, with the XMLParser as their user data.  An exception
// must not cross expat's frames: it stops the parse and is thrown again
// once expat has returned.  Nothing more is built once a bound is broken.
struct XMLParser::Handlers {
    template <class Body>
    static void Guarded(void* userData, Body body) {
        XMLParser& parser = *static_cast<XMLParser*>(userData);
        if (!parser.refusal_.empty() || parser.failure_) {
            return;
        }
        try {
            body(parser);
        } catch (...) {
            parser.failure_ = std::current_exception();
            XML_StopParser(parser.expat_, XML_FALSE);
        }
    }

    static void XMLCALL StartElement(void* userData, const XML_Char* tag,
                                     const XML_Char** attributes) {
        Guarded(userData, [&](XMLParser& parser) { parser.StartElement(tag, attributes); });
    }

    static void XMLCALL EndElement(void* userData, const XML_Char*) {
        Guarded(userData, [&](XMLParser& parser) { parser.EndElement(); });
    }

    static void XMLCALL CharacterData(void* userData, const XML_Char* bytes, int length) {
        Guarded(userData, [&](XMLParser& parser) {
            if (parser.open_.size() < 2 || length <= 0) {
                return;
            }
            std::string_view text =
                Strip(CutPiece(std::string_view(bytes, static_cast<std::size_t>(length))));
            if (text.empty()) {
                return;
            }
            const std::u16string piece = Decode(text);
            if (parser.Charge(piece.size() * sizeof(char16_t))) {
                parser.open_.back().text += piece;
            }
        });
    }

    static void XMLCALL EntityDeclaration(void* userData, const XML_Char*, int, const XML_Char*,
                                          int, const XML_Char*, const XML_Char*, const XML_Char*,
                                          const XML_Char*) {
        XMLParser& parser = *static_cast<XMLParser*>(userData);
        if (++parser.entityDeclarations_ > kMaxEntityDeclarations) {
            parser.Stop(u"the document declares more than " + Number(kMaxEntityDeclarations) +
                        u" entities");
        }
    }
};

XMLParser::XMLParser(const char* data, std::size_t length)
    : data_(data),
      length_(data != nullptr ? length : 0),
      elements_(std::make_unique<Blocks<XMLElement>>()),
      attributes_(std::make_unique<Blocks<XMLAttribute>>()) {}

XMLParser::~XMLParser() = default;

bool XMLParser::Parse() {
    if (!parsed_) {
        parsed_ = true;
        // Only what runs through the last '>' is the document: a resource
        // may be padded after it.  A buffer without one leaves nothing to
        // parse, which expat refuses as a document without an element.  The
        // document also ends at its first NUL byte.
        std::string_view document;
        if (length_ > 0) {
            const void* last = memrchr(data_, '>', length_);
            if (last != nullptr) {
                document = std::string_view(data_, static_cast<const char*>(last) + 1 - data_);
            }
        }
        document = document.substr(0, document.find('\0'));
        accepted_ = ParseBuffer(document);
    }
    return accepted_;
}

bool XMLParser::ParseBuffer(std::string_view document) {
    if (document.size() > kMaxDocumentBytes) {
        // Where the bound falls, so that the user finds it.
        const std::string_view within = document.substr(0, kMaxDocumentBytes);
        const std::size_t lineStart = within.rfind('\n') + 1;
        AddError(
            {u"the document holds more than " + Number(kMaxDocumentBytes) + u" bytes",
             XML_ERROR_ABORTED,
             Clamp32(static_cast<std::int64_t>(std::count(within.begin(), within.end(), '\n')) + 1),
             Clamp32(static_cast<std::int64_t>(kMaxDocumentBytes - lineStart)),
             Clamp32(static_cast<std::int64_t>(kMaxDocumentBytes))});
        return false;
    }
    treeBound_ = kMaxTreeFactor * document.size() + kTreeAllowance;
    // Tabs read as spaces; only then is a copy needed.
    std::string copy;
    if (document.find('\t') != std::string_view::npos) {
        copy.assign(document);
        std::replace(copy.begin(), copy.end(), '\t', ' ');
        document = copy;
    }

    std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> expat(XML_ParserCreate(nullptr),
                                                                  XML_ParserFree);
    if (expat == nullptr) {
        throw std::bad_alloc();
    }
    expat_ = expat.get();
    XML_SetUserData(expat_, this);
    XML_SetElementHandler(expat_, Handlers::StartElement, Handlers::EndElement);
    XML_SetCharacterDataHandler(expat_, Handlers::CharacterData);
    XML_SetEntityDeclHandler(expat_, Handlers::EntityDeclaration);

    open_.push_back({&root_, nullptr, {}});
    const XML_Status status =
        XML_Parse(expat_, document.data(), static_cast<int>(document.size()), XML_TRUE);
    if (failure_) {
        open_.clear();
        expat_ = nullptr;
        std::rethrow_exception(std::exchange(failure_, nullptr));
    }
    // The elements left open keep the text read so far.
    while (open_.size() > 1) {
        EndElement();
    }
    open_.clear();
    if (status != XML_STATUS_OK) {
        XML_Error code = XML_GetErrorCode(expat_);
        const XML_LChar* message = XML_ErrorString(code);
        // A stop of our own keeps its reason: expat only knows that it was
        // stopped.
        if (refusal_.empty() && message != nullptr) {
            refusal_ = Decode(message);
        }
        AddError(
            XMLParserError{refusal_, static_cast<std::int32_t>(code),
                           Clamp32(static_cast<std::int64_t>(XML_GetCurrentLineNumber(expat_))),
                           Clamp32(static_cast<std::int64_t>(XML_GetCurrentColumnNumber(expat_))),
                           Clamp32(XML_GetCurrentByteIndex(expat_))});
    }
    expat_ = nullptr;
    return status == XML_STATUS_OK;
}

void XMLParser::StartElement(const char* tag, const char** attributes) {
    if (open_.size() > kMaxDepth) {
        Stop(u"the document nests elements more than " + Number(kMaxDepth) + u" deep");
        return;
    }
    std::size_t count = 0;
    while (attributes[2 * count] != nullptr) {
        ++count;
    }
    if (!Charge(sizeof(XMLElement) + count * sizeof(XMLAttribute))) {
        return;
    }
    XMLElement* element = elements_->Make(1);
    Open& parent = open_.back();
    element->parent_ = parent.element;
    element->tag_ = Keep(Decode(tag));
    if (count > 0) {
        XMLAttribute* made = attributes_->Make(count);
        for (std::size_t i = 0; i < count; ++i) {
            made[i].name_ = Keep(Decode(attributes[2 * i]));
            made[i].value_ = Keep(Decode(attributes[2 * i + 1]));
        }
        element->attributes_ = made;
        element->attributeCount_ = static_cast<std::uint32_t>(count);
    }
    if (parent.lastChild == nullptr) {
        parent.element->firstChild_ = element;
    } else {
        parent.lastChild->nextSibling_ = element;
    }
    parent.lastChild = element;
    ++parent.element->childCount_;
    open_.push_back({element, nullptr, {}});
}

void XMLParser::EndElement() {
    if (open_.size() < 2) {
        return;
    }
    Open& closed = open_.back();
    // The text was counted as it came; it now counts as kept.
    treeBytes_ -= closed.text.size() * sizeof(char16_t);
    closed.element->text_ = Keep(std::move(closed.text));
    open_.pop_back();
}

const std::u16string* XMLParser::Keep(std::u16string text) {
    if (text.empty()) {
        return &XMLElement::kNoText;
    }
    if (auto kept = texts_.find(text); kept != texts_.end()) {
        return &*kept;
    }
    // Moved into the set, the text keeps its units where they are.
    if (!Charge(kKeptTextBytes + OutsideBytes(text))) {
        return &XMLElement::kNoText;
    }
    return &*texts_.insert(std::move(text)).first;
}

bool XMLParser::Charge(std::size_t bytes) {
    if (!refusal_.empty()) {
        return false;
    }
    if (bytes > treeBound_ - treeBytes_) {
        Stop(u"the document's tree would take more than " + Number(treeBound_) + u" bytes, " +
             Number(kMaxTreeFactor) + u" times the document's size and " + Number(kTreeAllowance) +
             u" bytes");
        return false;
    }
    treeBytes_ += bytes;
    return true;
}

void XMLParser::Stop(std::u16string reason) {
    refusal_ = std::move(reason);
    XML_StopParser(expat_, XML_FALSE);
}

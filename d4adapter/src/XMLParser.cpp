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
// expat takes a length of type int; longer documents go in several calls.
constexpr std::size_t kMaxChunkBytes = static_cast<std::size_t>(INT_MAX);

std::u16string Decode(std::string_view utf8) {
    return KCString::FromUTF8(utf8).str();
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

}  // namespace

XMLElement::XMLElement(XMLElement* parent, std::u16string tag)
    : parent_(parent), tag_(std::move(tag)) {}

// A tree is as deep as its document, so it is taken apart without
// recursion; and without memory of its own, since a destructor that ran out
// of memory could not say so: the elements that wait to go are chained
// through their parent links, which nothing reads any more.
XMLElement::~XMLElement() {
    XMLElement* waiting = nullptr;
    const auto chain = [&waiting](std::vector<std::unique_ptr<XMLElement>>& children) {
        for (std::unique_ptr<XMLElement>& child : children) {
            XMLElement* element = child.release();
            element->parent_ = waiting;
            waiting = element;
        }
        children.clear();
    };
    chain(children_);
    while (waiting != nullptr) {
        XMLElement* element = waiting;
        waiting = element->parent_;
        chain(element->children_);
        delete element;
    }
}

void XMLElement::AddSubElement(std::unique_ptr<XMLElement> child) {
    children_.push_back(std::move(child));
}

void XMLElement::AddAttribute(XMLAttribute attribute) {
    attributes_.push_back(std::move(attribute));
}

const XMLAttribute* XMLElement::FindAttribute(std::u16string_view name,
                                              std::u16string_view value) const {
    for (const XMLAttribute& attribute : attributes_) {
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
    for (const std::unique_ptr<XMLElement>& child : children_) {
        if (child->tag_ == tag) {
            found.push_back(child.get());
        }
    }
    return found;
}

// expat's call-backs, with the XMLParser as their user data.  An exception
// must not cross expat's frames: it stops the parse and is thrown again
// once expat has returned.
struct XMLParser::Handlers {
    template <class Body>
    static void Guarded(void* userData, Body body) {
        XMLParser& parser = *static_cast<XMLParser*>(userData);
        try {
            body(parser);
        } catch (...) {
            parser.failure_ = std::current_exception();
            XML_StopParser(parser.expat_, XML_FALSE);
        }
    }

    static void XMLCALL StartElement(void* userData, const XML_Char* tag,
                                     const XML_Char** attributes) {
        Guarded(userData, [&](XMLParser& parser) {
            XMLElement* parent = parser.open_.empty() ? &parser.root_ : parser.open_.back();
            auto element = std::make_unique<XMLElement>(parent, Decode(tag));
            for (const XML_Char** pair = attributes; pair[0] != nullptr; pair += 2) {
                element->AddAttribute(XMLAttribute(Decode(pair[0]), Decode(pair[1])));
            }
            parser.open_.push_back(element.get());
            parent->AddSubElement(std::move(element));
        });
    }

    static void XMLCALL EndElement(void* userData, const XML_Char*) {
        XMLParser& parser = *static_cast<XMLParser*>(userData);
        if (!parser.open_.empty()) {
            parser.open_.pop_back();
        }
    }

    static void XMLCALL CharacterData(void* userData, const XML_Char* bytes, int length) {
        Guarded(userData, [&](XMLParser& parser) {
            if (parser.open_.empty() || length <= 0) {
                return;
            }
            std::string_view text =
                Strip(CutPiece(std::string_view(bytes, static_cast<std::size_t>(length))));
            if (!text.empty()) {
                parser.open_.back()->AppendText(Decode(text));
            }
        });
    }

    static void XMLCALL EntityDeclaration(void* userData, const XML_Char*, int, const XML_Char*,
                                          int, const XML_Char*, const XML_Char*, const XML_Char*,
                                          const XML_Char*) {
        XMLParser& parser = *static_cast<XMLParser*>(userData);
        if (++parser.entityDeclarations_ > kMaxEntityDeclarations) {
            parser.refusal_ = u"the document declares more than " +
                              KCString::FromUInt(kMaxEntityDeclarations).str() + u" entities";
            XML_StopParser(parser.expat_, XML_FALSE);
        }
    }
};

XMLParser::XMLParser(const char* data, std::size_t length)
    : data_(data), length_(data != nullptr ? length : 0), root_(nullptr, std::u16string()) {}

XMLParser::~XMLParser() = default;

bool XMLParser::Parse() {
    if (!parsed_) {
        parsed_ = true;
        accepted_ = ParseBuffer();
    }
    return accepted_;
}

bool XMLParser::ParseBuffer() {
    // Only what runs through the last '>' is the document: a resource may
    // be padded after it.  A buffer without one leaves nothing to parse,
    // which expat refuses as a document without an element.  The document
    // also ends at its first NUL byte.
    std::string_view document;
    if (length_ > 0) {
        const void* last = memrchr(data_, '>', length_);
        if (last != nullptr) {
            document = std::string_view(data_, static_cast<const char*>(last) + 1 - data_);
        }
    }
    document = document.substr(0, document.find('\0'));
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

    XML_Status status = XML_STATUS_OK;
    std::size_t at = 0;
    do {
        std::size_t chunk = std::min(document.size() - at, kMaxChunkBytes);
        bool final = at + chunk == document.size();
        status = XML_Parse(expat_, document.data() + at, static_cast<int>(chunk), final);
        at += chunk;
    } while (status == XML_STATUS_OK && at < document.size());
    open_.clear();
    if (failure_) {
        expat_ = nullptr;
        std::rethrow_exception(std::exchange(failure_, nullptr));
    }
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

#include "XMLParser.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>

#include "KCString.h"

namespace {

// A piece of character data counts with this many bytes at most.
constexpr std::size_t kMaxPieceBytes = 255;
// The document goes to expat in pieces of this size, so that expat's
// buffer holds a piece and what is left of the one before rather than a
// copy of the whole document.
constexpr std::size_t kPieceBytes = std::size_t{16} << 10;
// A refusal names the innermost open elements, so many of them, each with
// its tag and its first attribute cut to so many units.
constexpr std::size_t kShownElements = 3;
constexpr std::size_t kShownUnits = 64;

// What the heap takes for a block of `bytes`: the block and its header, in
// steps of 16 bytes.  The reading is counted as the heap holds it, so that
// its bound holds for the memory and not only for the objects.
constexpr std::size_t HeapBlock(std::size_t bytes) {
    return std::max<std::size_t>(32, (bytes + sizeof(std::size_t) + 15) / 16 * 16);
}
// What a text kept once costs besides its units: the set's node (its link,
// the string and the hash), and two buckets.  The set is made for as many
// texts as the measure found, which takes one bucket a text or less, and
// it never grows while the tree is built.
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

// The first `most` bytes of a text, cut so that no multi-byte sequence is
// split: a sequence that the cut would split is left out whole.
std::string_view Cut(std::string_view text, std::size_t most) {
    if (text.size() <= most) {
        return text;
    }
    std::string_view kept = text.substr(0, most);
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

// The first units of a text shown in a message, a pair of surrogates kept
// whole.
std::u16string Cut(const std::u16string& text) {
    std::size_t kept = std::min(text.size(), kShownUnits);
    if (kept < text.size() && kept > 0 && text[kept - 1] >= 0xD800 && text[kept - 1] <= 0xDBFF) {
        --kept;
    }
    return text.substr(0, kept);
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

// The 16-bit units that UTF-8 decodes into, expat's text being valid
// UTF-8: one a sequence, two for a sequence of four bytes.
std::size_t Utf16Units(std::string_view utf8) {
    std::size_t units = 0;
    for (const unsigned char byte : utf8) {
        units += (byte & 0xC0) != 0x80 ? 1 : 0;
        units += (byte & 0xF8) == 0xF0 ? 1 : 0;
    }
    return units;
}

// What a text of `units` units costs when it is kept: the set's share, and
// its units when they do not fit inside the string.  A kept text is made
// to its size.
std::size_t KeptBytes(std::size_t units) {
    static const std::size_t local = std::u16string().capacity();
    return kKeptTextBytes + (units <= local ? 0 : HeapBlock((units + 1) * sizeof(char16_t)));
}

// The line (from 1) and the column (from 0, in characters) at which byte
// `offset` of `document` stands, as expat counts them: a carriage return,
// a line feed or both end a line.
std::pair<std::int64_t, std::int64_t> LineAndColumn(std::string_view document, std::size_t offset) {
    std::int64_t line = 1;
    std::int64_t column = 0;
    for (std::size_t at = 0; at < offset; ++at) {
        const char byte = document[at];
        if (byte == '\n' || (byte == '\r' && document[at + 1] != '\n')) {
            ++line;
            column = 0;
        } else if (byte != '\r' && (static_cast<unsigned char>(byte) & 0xC0) != 0x80) {
            ++column;
        }
    }
    return {line, column};
}

// The names of the general entities that `text` refers to, in order, as
// it stands in a document or in an entity's replacement text: character
// references are none, and neither is what comments, character data
// sections and processing instructions hold.
template <class Visit>
void ForEachReference(std::string_view text, Visit visit) {
    struct Passage {
        std::string_view begin;
        std::string_view end;
    };
    constexpr Passage kPassedOver[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '<') {
            for (const Passage& passage : kPassedOver) {
                if (text.substr(at).starts_with(passage.begin)) {
                    at = text.find(passage.end, at + passage.begin.size());
                    if (at == std::string_view::npos) {
                        return;
                    }
                    break;
                }
            }
        } else if (text[at] == '&' && at + 1 < text.size() && text[at + 1] != '#') {
            const std::size_t end = text.find(';', at);
            if (end == std::string_view::npos) {
                return;
            }
            visit(text.substr(at + 1, end - at - 1));
            at = end;
        }
    }
}

// The attributes of a start tag as the document writes it, a name and a
// value between its quotes each, for a tag that expat has read.
template <class Visit>
void ForEachWrittenAttribute(std::string_view tag, Visit visit) {
    constexpr std::string_view kBlanks = " \t\n\r";
    std::size_t at = tag.find_first_of(kBlanks);
    while (at != std::string_view::npos) {
        const std::size_t name = tag.find_first_not_of(kBlanks, at);
        const std::size_t equals = tag.find('=', name);
        const std::size_t open = tag.find_first_of("'\"", equals);
        if (open == std::string_view::npos) {
            return;
        }
        const std::size_t close = tag.find(tag[open], open + 1);
        if (close == std::string_view::npos) {
            return;
        }
        visit(Strip(tag.substr(name, equals - name)), tag.substr(open + 1, close - open - 1));
        at = close + 1;
    }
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

std::u16string XMLElement::Path() const {
    std::vector<const XMLElement*> shown;
    const XMLElement* at = this;
    for (; at->parent_ != nullptr && shown.size() < kShownElements; at = at->parent_) {
        shown.push_back(at);
    }
    std::u16string path = at->parent_ != nullptr ? u"\u2026" : u"";
    for (auto element = shown.rbegin(); element != shown.rend(); ++element) {
        path += u"<" + Cut((*element)->GetTag());
        if (!(*element)->GetAttributes().empty()) {
            const XMLAttribute& attribute = (*element)->GetAttributes().front();
            path += u" " + Cut(attribute.GetName()) + u"=\"" + Cut(attribute.GetValue()) + u"\"";
        }
        path += u">";
    }
    return path;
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

// A 64-bit fingerprint of a text, made from its UTF-8 piece by piece
// (FNV-1a): equal texts have equal fingerprints, and different texts
// different ones but by a rare chance.
class XMLParser::Fingerprint {
  public:
    void Add(std::string_view bytes) {
        for (const unsigned char byte : bytes) {
            value_ = (value_ ^ byte) * 0x100000001B3ULL;
        }
    }
    std::uint64_t Value() const { return value_; }

  private:
    std::uint64_t value_ = 0xCBF29CE484222325ULL;
};

// The fingerprints of the distinct texts met: eight bytes a slot and at
// most half the slots in use, a small part of what the texts would take.
class XMLParser::Fingerprints {
  public:
    // True when `fingerprint` was not there yet.
    bool Insert(std::uint64_t fingerprint) {
        // 0 marks a free slot.
        fingerprint = fingerprint == 0 ? 1 : fingerprint;
        if (2 * (count_ + 1) > slots_.size()) {
            Grow();
        }
        if (!Place(slots_, fingerprint)) {
            return false;
        }
        ++count_;
        return true;
    }
    std::size_t size() const { return count_; }

  private:
    static bool Place(std::vector<std::uint64_t>& slots, std::uint64_t fingerprint) {
        const std::size_t mask = slots.size() - 1;
        for (std::size_t slot = static_cast<std::size_t>(fingerprint ^ (fingerprint >> 29)) & mask;;
             slot = (slot + 1) & mask) {
            if (slots[slot] == fingerprint) {
                return false;
            }
            if (slots[slot] == 0) {
                slots[slot] = fingerprint;
                return true;
            }
        }
    }
    void Grow() {
        std::vector<std::uint64_t> grown(std::max<std::size_t>(64, 2 * slots_.size()));
        for (const std::uint64_t fingerprint : slots_) {
            if (fingerprint != 0) {
                Place(grown, fingerprint);
            }
        }
        slots_.swap(grown);
    }

    std::vector<std::uint64_t> slots_;
    std::size_t count_ = 0;
};

// The general entities that a document declares, so that a reference to
// one that it does not declare is found where expat passes over it without
// a word: inside an attribute's value, when declarations outside the
// document may exist and are not read.
class XMLParser::DeclaredEntities {
  public:
    // An entity with its replacement text, none for one that stands for a
    // file or an address.  A later declaration of a name does not replace
    // the first, as in expat.
    void Declare(std::string name, std::string text) {
        entities_.try_emplace(std::move(name), Entity{std::move(text), Entity::kUnchecked, {}});
    }
    // The entity that a reference to `name` leads to that is not declared:
    // `name` itself, or one that its replacement text, or the text of an
    // entity it refers to, names; empty when every one is declared.
    std::string Undeclared(std::string_view name) {
        const auto found = entities_.find(std::string(name));
        if (found == entities_.end()) {
            return IsPredefined(name) ? std::string() : std::string(name);
        }
        Entity& entity = found->second;
        // An entity that refers to itself, which expat refuses where it is
        // used, is not followed round again.
        if (entity.state == Entity::kUnchecked) {
            entity.state = Entity::kChecking;
            ForEachReference(entity.text, [&](std::string_view reference) {
                if (entity.undeclared.empty()) {
                    entity.undeclared = Undeclared(reference);
                }
            });
            entity.state = Entity::kChecked;
        }
        return entity.undeclared;
    }

  private:
    struct Entity {
        enum State { kUnchecked, kChecking, kChecked };

        std::string text;
        State state = kUnchecked;
        std::string undeclared;
    };

    static bool IsPredefined(std::string_view name) {
        return name == "lt" || name == "gt" || name == "amp" || name == "apos" || name == "quot";
    }

    std::unordered_map<std::string, Entity> entities_;
};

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

// One reading of the document by expat.  Measuring, it builds nothing and
// counts what the tree would take, keeping of each distinct text only its
// fingerprint; building, it makes the tree.  Both count, against the same
// bound, expat's memory and the tree's alike, so that a document the
// measure lets pass is built within its bound.
class XMLParser::Pass {
  public:
    enum Mode { kMeasure, kBuild };

    Pass(XMLParser& parser, Mode mode, std::size_t bound)
        : parser_(parser), mode_(mode), bound_(bound) {}
    ~Pass() {
        if (expat_ != nullptr) {
            XML_ParserFree(expat_);
        }
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    // Reads `document`: true when expat accepted it whole within the
    // bounds; otherwise `error` says why.
    bool Run(std::string_view document, XMLParserError& error);
    // Whether the pass stopped the reading for a bound of the document,
    // rather than for an entity it does not read or expat for what it
    // could not read.
    bool StoppedForBound() const { return bounded_; }
    std::size_t DistinctTexts() const { return fingerprints_.size(); }
    std::size_t TreeBytes() const { return treeBytes_; }
    std::size_t PeakBytes() const { return peakBytes_; }

  private:
    // An element whose start has been read and whose end has not.
    struct Open {
        XMLElement* element = nullptr;  // building
        XMLElement* lastChild = nullptr;
        std::u16string text;          // building
        Fingerprint textFingerprint;  // measuring
        std::size_t textUnits = 0;
    };
    // What begins each of expat's blocks: the pass whose bound counts it.
    struct alignas(std::max_align_t) BlockHeader {
        Pass* pass;
        std::size_t bytes;
    };
    // The pass whose bound counts what expat allocates on this thread now.
    class Allocating {
      public:
        explicit Allocating(Pass* pass) : previous_(std::exchange(allocating_, pass)) {}
        ~Allocating() { allocating_ = previous_; }
        Allocating(const Allocating&) = delete;
        Allocating& operator=(const Allocating&) = delete;

      private:
        Pass* previous_;
    };
    // An external entity the document declares.
    struct External {
        std::string name;
        std::string systemId;
    };

    static thread_local Pass* allocating_;

    // expat's memory, counted against the bound.
    static void* Allocate(std::size_t bytes);
    static void* Reallocate(void* block, std::size_t bytes);
    static void Free(void* block);

    // expat's call-backs.  An exception must not cross expat's frames: it
    // stops the reading and is thrown again once expat has returned.
    // Nothing more is done once the reading is refused.
    template <class Body>
    static void Guarded(void* userData, Body body);
    static void XMLCALL OnStartElement(void* userData, const XML_Char* tag,
                                       const XML_Char** attributes);
    static void XMLCALL OnEndElement(void* userData, const XML_Char*);
    static void XMLCALL OnCharacterData(void* userData, const XML_Char* bytes, int length);
    static void XMLCALL OnEntityDeclaration(void* userData, const XML_Char* name, int parameter,
                                            const XML_Char* value, int, const XML_Char*,
                                            const XML_Char* systemId, const XML_Char*,
                                            const XML_Char*);
    static int XMLCALL OnExternalEntity(XML_Parser expat, const XML_Char* context, const XML_Char*,
                                        const XML_Char* systemId, const XML_Char*);
    static void XMLCALL OnSkippedEntity(void* userData, const XML_Char* name, int parameter);
    static void XMLCALL OnStartDoctype(void* userData, const XML_Char*, const XML_Char* systemId,
                                       const XML_Char*, int);
    static int XMLCALL OnNotStandalone(void* userData);
    static void XMLCALL OnAttributeDeclaration(void* userData, const XML_Char* tag,
                                               const XML_Char* name, const XML_Char*,
                                               const XML_Char* defaultValue, int);

    XML_Status Feed(std::string_view document);
    void StartElement(const char* tag, const char** attributes);
    void CharacterData(std::string_view piece);
    void EndElement();
    // The entity named in `context` (the names of the entities open there)
    // that `systemId` belongs to.
    std::string ExternalName(std::string_view context, std::string_view systemId) const;
    // Refuses the start tag just read when a value of its attributes, as
    // the document writes it, refers to an entity that is not declared.
    void CheckAttributeReferences();
    // Refuses the reading when a reference in `written`, an attribute's
    // value as the document writes it, leads to an entity that is not
    // declared; `what` says whose value it is, before where it stands.
    void CheckReferences(std::string_view written, const std::u16string& what);

    // Counts bytes against the bound; false, with the reason kept, once
    // the reading would outgrow it.
    bool Charge(std::size_t bytes);
    void Release(std::size_t bytes) { used_ -= bytes; }
    // The same for the tree, which stops the reading at the bound.
    bool ChargeTree(std::size_t bytes);
    void ReleaseTree(std::size_t bytes);
    // The one copy of `text` in the tree.
    const std::u16string* Keep(std::u16string text);
    // Counts a text as Keep would, by its fingerprint.
    void Measure(const Fingerprint& fingerprint, std::size_t units);
    void Measure(std::string_view utf8);
    // Where the reading is: the innermost open elements, as far as the
    // tree is built.
    std::u16string Where() const;
    // Keeps the first reason the reading is refused for, and whether it is
    // a bound; Stop ends the reading too.
    void Refuse(std::u16string reason, bool bound);
    void Stop(std::u16string reason, bool bound);

    XMLParser& parser_;
    const Mode mode_;
    const std::size_t bound_;
    std::size_t used_ = 0;
    std::size_t peakBytes_ = 0;
    std::size_t treeBytes_ = 0;
    XML_Parser expat_ = nullptr;
    std::exception_ptr failure_;  // thrown by a call-back
    bool exhausted_ = false;      // the memory ran out, not the bound
    std::u16string refusal_;      // why the pass stopped the reading
    bool bounded_ = false;        // for a bound
    std::vector<Open> open_;      // innermost last; the root first
    Fingerprints fingerprints_;
    std::vector<External> externals_;
    unsigned entityDeclarations_ = 0;
    std::string_view document_;
    // The document refers to declarations outside it, which are not read:
    // expat then passes over a reference to an entity it does not know.
    bool outsideDeclarations_ = false;
    DeclaredEntities declared_;
    // Where in the document a reference refused by the pass stands, when
    // expat is past it.
    std::size_t refusedAt_ = std::string_view::npos;
};

thread_local XMLParser::Pass* XMLParser::Pass::allocating_ = nullptr;

void* XMLParser::Pass::Allocate(std::size_t bytes) {
    Pass* pass = allocating_;
    if (pass == nullptr) {
        return nullptr;
    }
    // A size beyond the bound is refused as it stands, before the header
    // could make it wrap around.
    const std::size_t charged =
        bytes > pass->bound_ ? bytes : HeapBlock(sizeof(BlockHeader) + bytes);
    try {
        if (!pass->Charge(charged)) {
            return nullptr;
        }
    } catch (...) {
        pass->exhausted_ = true;
        return nullptr;
    }
    void* block = ::operator new(sizeof(BlockHeader) + bytes, std::nothrow);
    if (block == nullptr) {
        pass->Release(charged);
        pass->exhausted_ = true;
        return nullptr;
    }
    return new (block) BlockHeader{pass, bytes} + 1;
}

void* XMLParser::Pass::Reallocate(void* block, std::size_t bytes) {
    if (block == nullptr) {
        return Allocate(bytes);
    }
    const BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    const Allocating scope(header->pass);
    void* moved = Allocate(bytes);
    if (moved != nullptr) {
        std::memcpy(moved, block, std::min(bytes, header->bytes));
        Free(block);
    }
    return moved;
}

void XMLParser::Pass::Free(void* block) {
    if (block == nullptr) {
        return;
    }
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    header->pass->Release(HeapBlock(sizeof(BlockHeader) + header->bytes));
    ::operator delete(header);
}

template <class Body>
void XMLParser::Pass::Guarded(void* userData, Body body) {
    Pass& pass = *static_cast<Pass*>(userData);
    if (!pass.refusal_.empty() || pass.failure_) {
        return;
    }
    try {
        body(pass);
    } catch (...) {
        pass.failure_ = std::current_exception();
        XML_StopParser(pass.expat_, XML_FALSE);
    }
}

void XMLCALL XMLParser::Pass::OnStartElement(void* userData, const XML_Char* tag,
                                             const XML_Char** attributes) {
    Guarded(userData, [&](Pass& pass) { pass.StartElement(tag, attributes); });
}

void XMLCALL XMLParser::Pass::OnEndElement(void* userData, const XML_Char*) {
    Guarded(userData, [&](Pass& pass) { pass.EndElement(); });
}

void XMLCALL XMLParser::Pass::OnCharacterData(void* userData, const XML_Char* bytes, int length) {
    Guarded(userData, [&](Pass& pass) {
        if (length > 0) {
            pass.CharacterData(std::string_view(bytes, static_cast<std::size_t>(length)));
        }
    });
}

void XMLCALL XMLParser::Pass::OnEntityDeclaration(void* userData, const XML_Char* name,
                                                  int parameter, const XML_Char* value, int length,
                                                  const XML_Char*, const XML_Char* systemId,
                                                  const XML_Char*, const XML_Char* notation) {
    Guarded(userData, [&](Pass& pass) {
        if (++pass.entityDeclarations_ > kMaxEntityDeclarations) {
            pass.Stop(
                u"the document declares more than " + Number(kMaxEntityDeclarations) + u" entities",
                true);
            return;
        }
        if (parameter != 0) {
            return;
        }
        if (value == nullptr && systemId != nullptr && notation == nullptr) {
            pass.externals_.push_back({name, systemId});
        }
        // Only a text that refers to entities is kept, to find where they
        // lead.
        const std::string_view text(value != nullptr ? value : "",
                                    value != nullptr ? static_cast<std::size_t>(length) : 0);
        if (text.find('&') == std::string_view::npos) {
            pass.declared_.Declare(name, std::string());
        } else if (pass.Charge(HeapBlock(text.size() + 1))) {
            pass.declared_.Declare(name, std::string(text));
        } else {
            XML_StopParser(pass.expat_, XML_FALSE);
        }
    });
}

// A document is read from its own bytes alone: an entity that stands for a
// file or an address is not fetched.  Passed over without a word, it would
// take away what it stands for, such as the name of an operation.
int XMLCALL XMLParser::Pass::OnExternalEntity(XML_Parser expat, const XML_Char* context,
                                              const XML_Char*, const XML_Char* systemId,
                                              const XML_Char*) {
    Guarded(XML_GetUserData(expat), [&](Pass& pass) {
        const std::string name = pass.ExternalName(context != nullptr ? context : "",
                                                   systemId != nullptr ? systemId : "");
        pass.Refuse(u"the entity \"" + Decode(name) + u"\" " + pass.Where() + u" stands for " +
                        Decode(systemId != nullptr ? systemId : "") +
                        u", outside the document, which is not read",
                    false);
    });
    return XML_STATUS_ERROR;
}

// An entity that the document declares nowhere it is read, in an external
// declaration or after a reference to one, which expat passes over.
void XMLCALL XMLParser::Pass::OnSkippedEntity(void* userData, const XML_Char* name, int parameter) {
    Guarded(userData, [&](Pass& pass) {
        pass.Stop(u"the entity \"" + std::u16string(parameter != 0 ? u"%" : u"") + Decode(name) +
                      u"\" " + pass.Where() +
                      u" is declared outside the document, which is not read",
                  false);
    });
}

void XMLCALL XMLParser::Pass::OnStartDoctype(void* userData, const XML_Char*,
                                             const XML_Char* systemId, const XML_Char*, int) {
    if (systemId != nullptr) {
        static_cast<Pass*>(userData)->outsideDeclarations_ = true;
    }
}

// A reference to a parameter entity that is not read, or an outside
// declaration.
int XMLCALL XMLParser::Pass::OnNotStandalone(void* userData) {
    static_cast<Pass*>(userData)->outsideDeclarations_ = true;
    return XML_STATUS_OK;
}

void XMLCALL XMLParser::Pass::OnAttributeDeclaration(void* userData, const XML_Char* tag,
                                                     const XML_Char* name, const XML_Char*,
                                                     const XML_Char* defaultValue, int) {
    Guarded(userData, [&](Pass& pass) {
        if (defaultValue == nullptr) {
            return;
        }
        // expat is at the default value's literal.
        const XML_Index index = XML_GetCurrentByteIndex(pass.expat_);
        if (index < 0 || static_cast<std::size_t>(index) >= pass.document_.size()) {
            return;
        }
        const std::string_view literal = pass.document_.substr(static_cast<std::size_t>(index));
        const std::size_t close = literal.find(literal.front(), 1);
        if (close != std::string_view::npos) {
            pass.CheckReferences(
                literal.substr(1, close - 1),
                u"in the default value of " + Decode(name) + u" of " + Decode(tag));
        }
    });
}

bool XMLParser::Pass::Run(std::string_view document, XMLParserError& error) {
    document_ = document;
    XML_Status status = XML_STATUS_ERROR;
    {
        const Allocating scope(this);
        const XML_Memory_Handling_Suite memory{&Allocate, &Reallocate, &Free};
        expat_ = XML_ParserCreate_MM(nullptr, &memory, nullptr);
        if (expat_ == nullptr) {
            throw std::bad_alloc();
        }
        XML_SetUserData(expat_, this);
        XML_SetElementHandler(expat_, OnStartElement, OnEndElement);
        XML_SetCharacterDataHandler(expat_, OnCharacterData);
        XML_SetEntityDeclHandler(expat_, OnEntityDeclaration);
        XML_SetExternalEntityRefHandler(expat_, OnExternalEntity);
        XML_SetSkippedEntityHandler(expat_, OnSkippedEntity);
        XML_SetStartDoctypeDeclHandler(expat_, OnStartDoctype);
        XML_SetNotStandaloneHandler(expat_, OnNotStandalone);
        XML_SetAttlistDeclHandler(expat_, OnAttributeDeclaration);
        open_.push_back({});
        if (mode_ == kBuild) {
            open_.back().element = &parser_.root_;
        }
        status = Feed(document);
    }
    if (failure_) {
        open_.clear();
        std::rethrow_exception(std::exchange(failure_, nullptr));
    }
    if (exhausted_) {
        open_.clear();
        throw std::bad_alloc();
    }
    // The elements left open keep the text read so far.
    while (open_.size() > 1) {
        EndElement();
    }
    open_.clear();
    if (status == XML_STATUS_OK && refusal_.empty()) {
        return true;
    }
    const XML_Error code = XML_GetErrorCode(expat_);
    const XML_LChar* message = XML_ErrorString(code);
    // A stop of the pass's own keeps its reason: expat only knows that it
    // was stopped, or that it could not have its memory.
    error = XMLParserError{!refusal_.empty()    ? refusal_
                           : message != nullptr ? Decode(message)
                                                : std::u16string(),
                           static_cast<std::int32_t>(code),
                           Clamp32(static_cast<std::int64_t>(XML_GetCurrentLineNumber(expat_))),
                           Clamp32(static_cast<std::int64_t>(XML_GetCurrentColumnNumber(expat_))),
                           Clamp32(XML_GetCurrentByteIndex(expat_))};
    // expat stands past the tag or the declaration that holds a reference
    // refused in it.
    if (refusedAt_ != std::string_view::npos) {
        const auto [line, column] = LineAndColumn(document, refusedAt_);
        error.line = Clamp32(line);
        error.column = Clamp32(column);
        error.byteIndex = Clamp32(static_cast<std::int64_t>(refusedAt_));
    }
    return false;
}

XML_Status XMLParser::Pass::Feed(std::string_view document) {
    if (document.empty()) {
        return XML_Parse(expat_, "", 0, XML_TRUE);
    }
    for (std::size_t offset = 0; offset < document.size();) {
        // expat keeps what it has not parsed yet, the start of a token
        // such as a long comment, and parses it again from its start with
        // the next piece: a piece as large as what it keeps makes the
        // parsing of a long token take time in proportion to its length.
        const XML_Index parsed = XML_GetCurrentByteIndex(expat_);
        const std::size_t kept = parsed < 0 ? offset : offset - static_cast<std::size_t>(parsed);
        const std::size_t size = std::min(std::max(kPieceBytes, kept), document.size() - offset);
        const bool last = offset + size == document.size();
        auto* buffer = static_cast<char*>(XML_GetBuffer(expat_, static_cast<int>(size)));
        if (buffer == nullptr) {
            return XML_STATUS_ERROR;
        }
        // Tabs read as spaces.
        const std::string_view piece = document.substr(offset, size);
        std::replace_copy(piece.begin(), piece.end(), buffer, '\t', ' ');
        const XML_Status status = XML_ParseBuffer(expat_, static_cast<int>(size), last);
        if (status != XML_STATUS_OK) {
            return status;
        }
        offset += size;
    }
    return XML_STATUS_OK;
}

void XMLParser::Pass::StartElement(const char* tag, const char** attributes) {
    if (open_.size() > kMaxDepth) {
        Stop(u"the document nests elements more than " + Number(kMaxDepth) + u" deep", true);
        return;
    }
    std::size_t count = 0;
    while (attributes[2 * count] != nullptr) {
        ++count;
    }
    if (!ChargeTree(sizeof(XMLElement) + count * sizeof(XMLAttribute))) {
        return;
    }
    Open opened;
    if (mode_ == kMeasure) {
        Measure(tag);
        for (std::size_t i = 0; i < 2 * count; ++i) {
            Measure(attributes[i]);
        }
        open_.push_back(std::move(opened));
        CheckAttributeReferences();
        return;
    }
    XMLElement* element = parser_.elements_->Make(1);
    Open& parent = open_.back();
    element->parent_ = parent.element;
    element->tag_ = Keep(Decode(tag));
    if (count > 0) {
        XMLAttribute* made = parser_.attributes_->Make(count);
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
    opened.element = element;
    open_.push_back(std::move(opened));
    CheckAttributeReferences();
}

void XMLParser::Pass::CharacterData(std::string_view piece) {
    if (open_.size() < 2) {
        return;
    }
    const std::string_view text = Strip(Cut(piece, kMaxPieceBytes));
    if (text.empty()) {
        return;
    }
    const std::size_t units = Utf16Units(text);
    if (!ChargeTree(units * sizeof(char16_t))) {
        return;
    }
    Open& open = open_.back();
    open.textUnits += units;
    if (mode_ == kBuild) {
        open.text += Decode(text);
    } else {
        open.textFingerprint.Add(text);
    }
}

void XMLParser::Pass::EndElement() {
    if (open_.size() < 2) {
        return;
    }
    Open& closed = open_.back();
    // The text was counted as it came; it now counts as kept.
    ReleaseTree(closed.textUnits * sizeof(char16_t));
    if (mode_ == kBuild) {
        closed.element->text_ = Keep(std::move(closed.text));
    } else {
        Measure(closed.textFingerprint, closed.textUnits);
    }
    open_.pop_back();
}

std::string XMLParser::Pass::ExternalName(std::string_view context,
                                          std::string_view systemId) const {
    const External* first = nullptr;
    for (const External& external : externals_) {
        if (external.systemId != systemId) {
            continue;
        }
        // The context holds the names of the entities open, separated by
        // form feeds; among them the one referred to.
        for (std::size_t from = 0; from <= context.size();) {
            const std::size_t end = std::min(context.find('\f', from), context.size());
            if (context.substr(from, end - from) == external.name) {
                return external.name;
            }
            from = end + 1;
        }
        first = first != nullptr ? first : &external;
    }
    return first != nullptr ? first->name : std::string();
}

void XMLParser::Pass::CheckAttributeReferences() {
    if (!outsideDeclarations_ || !refusal_.empty()) {
        return;
    }
    const XML_Index index = XML_GetCurrentByteIndex(expat_);
    const int count = XML_GetCurrentByteCount(expat_);
    if (index < 0 || count <= 0 ||
        static_cast<std::size_t>(index) + static_cast<std::size_t>(count) > document_.size()) {
        return;
    }
    const std::string_view written =
        document_.substr(static_cast<std::size_t>(index), static_cast<std::size_t>(count));
    // A start tag of an entity's replacement text: expat is at the
    // reference to the entity.
    if (written.front() == '&') {
        CheckReferences(written, u"");
        return;
    }
    ForEachWrittenAttribute(written, [&](std::string_view name, std::string_view value) {
        if (value.find('&') != std::string_view::npos) {
            CheckReferences(value, u"in the value of " + Decode(name));
        }
    });
}

void XMLParser::Pass::CheckReferences(std::string_view written, const std::u16string& what) {
    ForEachReference(written, [&](std::string_view reference) {
        const std::string undeclared = declared_.Undeclared(reference);
        if (undeclared.empty() || !refusal_.empty()) {
            return;
        }
        const std::u16string within =
            undeclared != reference ? u", within the entity \"" + Decode(reference) + u"\"," : u"";
        Stop(u"the entity \"" + Decode(undeclared) + u"\"" + within + u" " + what +
                 (what.empty() ? u"" : u" ") + Where() +
                 u" is declared outside the document, which is not read",
             false);
        // The reference's "&".
        refusedAt_ = static_cast<std::size_t>(reference.data() - document_.data()) - 1;
    });
}

bool XMLParser::Pass::Charge(std::size_t bytes) {
    if (bytes > bound_ - used_) {
        Refuse(u"reading the document would take more than " + Number(bound_) +
                   u" bytes, which with the document's own come to " + Number(kMaxMemoryFactor) +
                   u" times its size and " + Number(kMemoryAllowance) + u" bytes",
               true);
        return false;
    }
    used_ += bytes;
    peakBytes_ = std::max(peakBytes_, used_);
    return true;
}

bool XMLParser::Pass::ChargeTree(std::size_t bytes) {
    if (!refusal_.empty()) {
        return false;
    }
    if (!Charge(bytes)) {
        XML_StopParser(expat_, XML_FALSE);
        return false;
    }
    treeBytes_ += bytes;
    return true;
}

void XMLParser::Pass::ReleaseTree(std::size_t bytes) {
    Release(bytes);
    treeBytes_ -= bytes;
}

const std::u16string* XMLParser::Pass::Keep(std::u16string text) {
    if (text.empty()) {
        return &XMLElement::kNoText;
    }
    std::unordered_set<std::u16string>& texts = parser_.texts_;
    if (auto kept = texts.find(text); kept != texts.end()) {
        return &*kept;
    }
    if (!ChargeTree(KeptBytes(text.size()))) {
        return &XMLElement::kNoText;
    }
    // Made to its size, so that it takes what was counted.
    return &*texts.emplace(text.data(), text.size()).first;
}

void XMLParser::Pass::Measure(const Fingerprint& fingerprint, std::size_t units) {
    if (units > 0 && fingerprints_.Insert(fingerprint.Value())) {
        ChargeTree(KeptBytes(units));
    }
}

void XMLParser::Pass::Measure(std::string_view utf8) {
    Fingerprint fingerprint;
    fingerprint.Add(utf8);
    Measure(fingerprint, Utf16Units(utf8));
}

std::u16string XMLParser::Pass::Where() const {
    if (open_.size() < 2) {
        return u"in the document's type declaration";
    }
    const XMLElement* innermost = open_.back().element;
    return u"in " + (innermost != nullptr ? innermost->Path() : std::u16string());
}

void XMLParser::Pass::Refuse(std::u16string reason, bool bound) {
    if (refusal_.empty()) {
        refusal_ = std::move(reason);
        bounded_ = bound;
    }
}

void XMLParser::Pass::Stop(std::u16string reason, bool bound) {
    Refuse(std::move(reason), bound);
    XML_StopParser(expat_, XML_FALSE);
}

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
    const std::size_t bound = MemoryBound(document.size());
    XMLParserError error;
    std::size_t distinctTexts = 0;
    {
        // Measured first, with nothing built: a document beyond a bound is
        // refused before its tree costs memory.  One that expat refuses, or
        // that holds an entity that is not read, is built as far as it is
        // read, within the bounds.
        Pass measure(*this, Pass::kMeasure, bound);
        const bool measured = measure.Run(document, error);
        peakBytes_ = measure.PeakBytes();
        if (!measured && measure.StoppedForBound()) {
            AddError(std::move(error));
            return false;
        }
        distinctTexts = measure.DistinctTexts();
    }
    // Made for every text the measure found, so that the set does not grow
    // beyond what was counted while the tree is built.
    texts_.reserve(distinctTexts);
    Pass build(*this, Pass::kBuild, bound);
    const bool accepted = build.Run(document, error);
    peakBytes_ = std::max(peakBytes_, build.PeakBytes());
    treeBytes_ = build.TreeBytes();
    if (!accepted) {
        AddError(std::move(error));
    }
    return accepted;
}

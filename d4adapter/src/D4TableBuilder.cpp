/*
 * Builds managers, with their classes, attributes and operations, from the XML metadata documents
 * of one library. All documents are parsed and their definitions indexed first, since a reference
 * may point forward or into another document; then managers, classes, CLSIDs, attributes and
 * operations are made, in that order. The definitions point into the parsed trees, which therefore
 * stay in memory until the last step. The managers of this build share one index across several
 * vectors, offset by firstManager_ in the caller's list. Faults that cost only a part are
 * collected and the build goes on, while an exception takes away every manager the build added.
 */
#include "D4TableBuilder.h"

#include <algorithm>
#include <limits>

#include "D4Adapter.h"
#include "D4Attribute.h"
#include "D4Class.h"
#include "D4Operation.h"
#include "D4Util.h"
#include "XMLParser.h"
#include "ZTXAdapter.h"

namespace {

// The words of the metadata documents; all compare exactly.
constexpr char16_t kTrueValue[] = u"True";
constexpr char16_t kIdAttr[] = u"Id";
constexpr char16_t kDatatypeAttr[] = u"Datatype";
constexpr char16_t kModelAttr[] = u"Model";
constexpr char16_t kTypeAttr[] = u"Type";
constexpr char16_t kElementTag[] = u"Element";
constexpr char16_t kElementsModel[] = u"Elements";
constexpr char16_t kElementDefTag[] = u"ElementDef";
constexpr char16_t kGroupTag[] = u"Group";
constexpr char16_t kReferenceAttr[] = u"Reference";
constexpr char16_t kManagerDefTag[] = u"ManagerDef";
constexpr char16_t kQueryTag[] = u"Query";
constexpr char16_t kQueryDefTag[] = u"QueryDef";
constexpr char16_t kParametersTag[] = u"Parameters";
constexpr char16_t kReturnTag[] = u"Return";
constexpr char16_t kOutValue[] = u"Out";
constexpr char16_t kOneOrMoreValue[] = u"OneOrMore";
constexpr char16_t kOccursAttr[] = u"Occurs";
constexpr char16_t kLengthAttr[] = u"Length";
constexpr char16_t kReadOnlyAttr[] = u"ReadOnly";
constexpr char16_t kAttributeDefTag[] = u"AttributeDef";
constexpr char16_t kAttributeTag[] = u"Attribute";
constexpr char16_t kNameAttr[] = u"Name";
constexpr char16_t kLanguageAttr[] = u"Language";
constexpr char16_t kVorlanSQLValue[] = u"VorlanSQL";
constexpr char16_t kDLLTag[] = u"DLL";
constexpr char16_t kMethodTag[] = u"Method";
constexpr char16_t kJavaPackageAttr[] = u"JavaPackage";
constexpr char16_t kRelatedTableAttr[] = u"RelatedTable";
constexpr char16_t kRelatedColumnAttr[] = u"RelatedColumn";
constexpr char16_t kScopeAttr[] = u"Scope";
constexpr char16_t kInOutValue[] = u"InOut";
constexpr char16_t kOptionalValue[] = u"Optional";
constexpr char16_t kZeroOrMoreValue[] = u"ZeroOrMore";
constexpr char16_t kStringType[] = u"String";
constexpr char16_t kDateType[] = u"date";

constexpr char16_t kTableBuilderSource[] = u"D4TableBuilder";
constexpr LONG kUnreadDocument = 3059;

// Every element of a tree, parents before children, in document order.
// The walk keeps the next child of each level it is in, so that it holds a
// place a level rather than every child of a level at once.
template <class Visit>
void WalkTree(const XMLElement& root, Visit visit) {
    visit(root);
    // Each entry is the next child to visit on one level, the root's children at the bottom. A
    // default-constructed iterator marks the end of a list.
    std::vector<XMLElement::Children::Iterator> next{root.GetSubElements().begin()};
    while (!next.empty()) {
        if (next.back() == XMLElement::Children::Iterator()) {
            next.pop_back();
            continue;
        }
        // The iterator moves on before its child's level is pushed, so that the walk resumes at
        // the sibling. For a root with children a and c, where a holds b, the visits are root, a,
        // b, c.
        const XMLElement& element = **next.back()++;
        visit(element);
        next.push_back(element.GetSubElements().begin());
    }
}

ZTXString AttributeOf(const XMLElement* element, const char16_t* name,
                      std::u16string_view defaultValue) {
    return element != nullptr ? element->GetAttributeValue(name, defaultValue)
                              : ZTXString(defaultValue);
}

bool IsTrue(const XMLElement* element, const char16_t* name) {
    return element != nullptr && element->FindAttribute(name, kTrueValue) != nullptr;
}

// The value of an attribute as the tree keeps it; empty when there is none.
const ZTXString& ValueOf(const XMLElement* element, const char16_t* name) {
    // Static, because the function returns a reference and needs something that outlives the call
    // when there is no attribute.
    static const ZTXString kNone;
    const XMLAttribute* attribute = element != nullptr ? element->FindAttribute(name) : nullptr;
    return attribute != nullptr ? attribute->GetValue() : kNone;
}

// An AttributeDef is named by its Name attribute, any other element by its Type.
const ZTXString& GetTypeName(const XMLElement* element) {
    if (element != nullptr && element->GetTag() == kAttributeDefTag) {
        return ValueOf(element, kNameAttr);
    }
    return ValueOf(element, kTypeAttr);
}

// An Id wins over the type name, even an empty one. An ElementDef with Type "Order" and Id "Ord"
// is found as "Ord"; without the Id it is found as "Order".
const ZTXString& GetIdName(const XMLElement* element) {
    const XMLAttribute* id = element != nullptr ? element->FindAttribute(kIdAttr) : nullptr;
    return id != nullptr ? id->GetValue() : GetTypeName(element);
}

// The Model attribute alone makes a definition a class; a null element is none, so results of a
// search can be passed in unchecked.
bool IsClassDefinition(const XMLElement* element) {
    return element != nullptr && element->FindAttribute(kModelAttr, kElementsModel) != nullptr;
}

// The data-type name of a definition, or, for a class, its id.
ZTXString GetDCDType(const XMLElement& definition, bool& isClass) {
    isClass = IsClassDefinition(&definition);
    return isClass ? GetIdName(&definition) : AttributeOf(&definition, kDatatypeAttr, kStringType);
}

// A missing Occurs, or a word not listed here, means exactly one.
D4Type::D4Cardinality GetCardinality(const XMLElement* element) {
    ZTXString occurs = AttributeOf(element, kOccursAttr, u"");
    if (occurs == kOptionalValue) {
        return D4Type::kOptional;
    }
    if (occurs == kOneOrMoreValue) {
        return D4Type::kOneOrMore;
    }
    if (occurs == kZeroOrMoreValue) {
        return D4Type::kZeroOrMore;
    }
    return D4Type::kOne;
}

// An operand is an input unless its Scope says otherwise.
D4Operand::Scope GetScope(const XMLElement& element) {
    ZTXString scope = AttributeOf(&element, kScopeAttr, u"");
    if (scope == kInOutValue) {
        return D4Operand::kInOut;
    }
    return scope == kOutValue ? D4Operand::kOut : D4Operand::kIn;
}

ZTXString GetManagerId(const XMLElement* element) {
    if (element == nullptr) {
        return ZTXString();
    }
    // Of several manager definitions under one element, the first gives the name. Without one the
    // id is empty.
    std::vector<const XMLElement*> managers = element->FindAllSubElements(kManagerDefTag);
    return managers.empty() ? ZTXString() : GetTypeName(managers.front());
}

// A query definition belongs to the manager defined beside it.
ZTXString QueryIdOf(const XMLElement& queryDefinition) {
    // The key under which a query definition is stored, such as "OrderMgr.Find". The overload
    // below builds the same key from the manager's side, so the two must change together.
    return GetManagerId(queryDefinition.GetParent()) + u"." + GetTypeName(&queryDefinition);
}

ZTXString QueryIdOf(const XMLElement& managerDefinition, const XMLElement& query) {
    return GetTypeName(&managerDefinition) + u"." + query.GetText();
}

// A length from the leading digits of its text, 0 without any.  A length
// is 16 bits wide: a larger number, however many digits it has, is the
// largest length rather than what is left of it after a wrap.  `whole`
// tells whether the text was read as it stands: all digits, and no
// larger than the largest length.
USHORT ReadLength(const ZTXString& text, bool& whole) {
    constexpr unsigned kLargest = std::numeric_limits<USHORT>::max();
    unsigned length = 0;
    std::size_t digits = 0;
    for (char16_t unit : text) {
        if (unit < u'0' || unit > u'9') {
            break;
        }
        // Held at 65536, one above the largest length, after every digit: the product then stays
        // below 655370 and cannot overflow, and a number too large can still be told from 65535
        // itself.
        length = std::min(length * 10 + (unit - u'0'), kLargest + 1);
        ++digits;
    }
    // "254" gives 254 and is whole. "12a" gives 12 and is not, since only two of three characters
    // were read. "70000" stops at 65536, so it is returned as 65535 and is not whole.
    whole = digits == text.size() && length <= kLargest;
    return static_cast<USHORT>(std::min(length, kLargest));
}

// Every Element of a group and of the groups inside it, in document order,
// each with the cardinality of its own group.  Groups may nest as deep as
// the document does.
template <class Visit>
void ForEachGroupElement(const XMLElement& group, Visit visit) {
    struct Frame {
        XMLElement::Children::Iterator next;
        D4Type::D4Cardinality cardinality;
    };
    // One frame for each open group, so a nested group's Occurs replaces the outer one rather than
    // combining with it. In a OneOrMore group holding A, an Optional group with B, and then C, the
    // visits are A with kOneOrMore, B with kOptional and C with kOneOrMore.
    std::vector<Frame> frames{{group.GetSubElements().begin(), GetCardinality(&group)}};
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.next == XMLElement::Children::Iterator()) {
            frames.pop_back();
            continue;
        }
        const XMLElement& child = **frame.next++;
        if (child.GetTag() == kElementTag) {
            visit(child, frame.cardinality);
        } else if (child.GetTag() == kGroupTag) {
            // Adding a frame may move the others in memory, so `frame` must not be used after
            // this; the next round takes it anew.
            frames.push_back({child.GetSubElements().begin(), GetCardinality(&child)});
        }
    }
}

}  // namespace

// The managers already in the list belong to someone else: firstManager_ marks where this build's
// own begin, and nothing before it is renamed, matched or erased. Without a D4Faults from the
// caller, faults go to ownFaults_.
D4TableBuilder::D4TableBuilder(ZTXConnection& connection, const ZTXString& libraryPath,
                               Managers& managers, const std::vector<std::string_view>& documents,
                               std::vector<ZTXString> resources, D4Faults* faults,
                               ReadCoclasses coclasses, DocumentsRead documentsRead)
    : connection_(connection),
      libraryPath_(libraryPath),
      managers_(managers),
      firstManager_(managers.size()),
      documents_(documents),
      resources_(std::move(resources)),
      faults_(faults != nullptr ? *faults : ownFaults_),
      readCoclasses_(std::move(coclasses)),
      documentsRead_(std::move(documentsRead)) {
    type2com();
}

D4TableBuilder::~D4TableBuilder() = default;

// Of the date and time names only dateTime becomes a VT_DATE; the others are carried as text, and
// SetType then decides which kind of text. A name not in this table leaves a type without a
// variant type.
const D4TableBuilder::TypeMap& D4TableBuilder::type2com() {
    static const TypeMap table = {
        {u"string", VT_BSTR},    {u"dateTime.tz", VT_BSTR},
        {u"date", VT_BSTR},      {u"time", VT_BSTR},
        {u"time.tz", VT_BSTR},   {u"bin.base64", VT_BSTR},
        {u"boolean", VT_BOOL},   {u"i1", VT_I1},
        {u"ui1", VT_UI1},        {u"i2", VT_I2},
        {u"ui2", VT_UI2},        {u"enumeration", VT_I4},
        {u"int", VT_I4},         {u"i4", VT_I4},
        {u"ui4", VT_UI4},        {u"i8", VT_I8},
        {u"ui8", VT_UI8},        {u"r4", VT_R4},
        {u"r8", VT_R8},          {u"dateTime", VT_DATE},
        {u"number", VT_DECIMAL},
    };
    return table;
}

// Returns false when some document could not be parsed, though the managers built from the others
// are kept. When an exception comes out, the list is back to the managers it held before.
bool D4TableBuilder::BuildManagerData() {
    try {
        const bool whole = BuildAll();
        // Holds faults only when the caller gave no D4Faults of its own; a caller's collection is
        // not reported here.
        ownFaults_.Report();
        return whole;
    } catch (...) {
        // A library refused gives no manager at all.
        managers_.erase(managers_.begin() + static_cast<std::ptrdiff_t>(firstManager_),
                        managers_.end());
        parsers_.clear();
        ownFaults_.Report();
        throw;
    }
}

// The order of the steps matters: each relies on what the ones before it have put in place, and
// the notes below say where.
bool D4TableBuilder::BuildAll() {
    bool whole = true;
    for (std::size_t index = 0; index < documents_.size(); ++index) {
        const std::string_view document = documents_[index];
        auto parser = std::make_unique<XMLParser>(document.data(), document.size());
        if (parser->Parse()) {
            CollectDefinitions(parser->GetRoot());
        } else {
            // An unread document costs only its own definitions. Its parser is still kept below,
            // so that the index of a parser is also the index of its resource name, which
            // ResourceOf relies on.
            ReportUnread(index, *parser);
            whole = false;
        }
        parsers_.push_back(std::move(parser));
    }
    if (documentsRead_) {
        // Called once, after the last document was parsed, whether or not all of them could be
        // read. The builder does not go back to documents_ after this.
        documentsRead_();
    }
    // Find does a binary search and so gives right answers only after Seal. AddManagers also walks
    // the sealed table, so a manager defined twice is added once.
    elementDefinitions_.Seal();
    attributeDefinitions_.Seal();
    managerDefinitions_.Seal();
    AddManagers();
    // Without a reader of coclasses no manager is refused and no CLSID is set. The refusals come
    // before AddClasses, so that a refused manager gets no classes.
    if (readCoclasses_ && !managersInOrder_.empty()) {
        coclasses_ = readCoclasses_();
        D4ManagerFaults faults(faults_, libraryPath_);
        RefuseManagersWithoutCoclasses(faults);
    }
    // The classes of all documents are made before any attribute or operation, because SetType
    // looks up the class a type refers to. A class made later would not be found, and the type
    // would get a null one.
    for (const std::unique_ptr<XMLParser>& parser : parsers_) {
        AddClasses(parser->GetRoot());
    }
    // The classes take their CLSIDs as soon as they are made, so that the
    // coclasses go before the classes' attributes take memory.
    MatchCoclasses();
    coclasses_ = D4Coclasses();
    for (const auto& [id, definition] : elementDefinitions_) {
        ProcessElementDef(*definition);
    }
    // Refused managers still hold their places here, so that index i means the same manager in
    // managersInOrder_, refused_ and, after firstManager_, in managers_.
    for (std::size_t i = 0; i < managersInOrder_.size(); ++i) {
        if (refused_[i]) {
            continue;
        }
        const XMLElement& managerDefinition = *managersInOrder_[i];
        for (const XMLElement* query : managerDefinition.FindAllSubElements(kQueryTag)) {
            ProcessQuery(*managers_[firstManager_ + i], managerDefinition, *query);
        }
    }
    // Backwards, so that an erase does not move the managers still to be looked at: with 1 and 3
    // refused, taking out 3 first leaves 1 where it was.
    for (std::size_t i = refused_.size(); i-- > 0;) {
        if (refused_[i]) {
            managers_.erase(managers_.begin() + static_cast<std::ptrdiff_t>(firstManager_ + i));
        }
    }
    // The definitions are found by the trees' own texts.
    elementDefinitions_.Clear();
    attributeDefinitions_.Clear();
    managerDefinitions_.Clear();
    parsers_.clear();
    return whole;
}

// A document without a resource name is called by its position counted from one, so index 2
// becomes "#3".
ZTXString D4TableBuilder::Resource(std::size_t index) const {
    return index < resources_.size() ? resources_[index] : u"#" + ZTXMessageArgument(index + 1);
}

void D4TableBuilder::ReportUnread(std::size_t index, const XMLParser& parser) {
    const ZTXString resource = Resource(index);
    XMLParserError error;
    // Only the first error is told. If the parser lists none, the message is made from a default
    // error.
    if (!parser.GetErrors().empty()) {
        error = parser.GetErrors().front();
    }
    const LONG line = error.line;
    const LONG column = error.column;
    // The first function makes the full status, the second a short entry for the same fault. Both
    // capture locals by reference, so they must not be kept beyond this call.
    faults_.Add(
        12099, 12125, libraryPath_,
        [&] {
            return ZTXFatalStr(
                kTableBuilderSource, __LINE__, kUnreadDocument,
                D4Adapter::GetMessage(12099, resource, libraryPath_, error.message, line, column));
        },
        [&] {
            return resource + u" (" + error.message + u", line " + ZTXMessageArgument(line) +
                   u", column " + ZTXMessageArgument(column) + u")";
        });
}

void D4TableBuilder::Definitions::Seal() {
    const auto byKey = [](const Entry& a, const Entry& b) { return a.key < b.key; };
    // The sort has to be stable: equal keys keep the order they had in entries_, which is what
    // makes the last of a run the later definition. Entries B1, A1, B2 become A1, B1, B2, and A1
    // and B2 are kept.
    std::stable_sort(entries_.begin(), entries_.end(), byKey);
    // Of a run of one key, the last is the later definition.
    auto kept = entries_.begin();
    // `kept` never runs ahead of `entry`, so the table is packed in place without overwriting an
    // entry not yet read.
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
        if (entry + 1 == entries_.end() || (entry + 1)->key != entry->key) {
            *kept++ = *entry;
        }
    }
    entries_.erase(kept, entries_.end());
    entries_.shrink_to_fit();
}

const XMLElement* D4TableBuilder::Definitions::Find(std::u16string_view key) const {
    // The search finds the first key not less than the wanted one, which may be a different key,
    // hence the comparison after it.
    const auto found = std::lower_bound(
        entries_.begin(), entries_.end(), key,
        [](const Entry& entry, std::u16string_view wanted) { return entry.key < wanted; });
    return found != entries_.end() && found->key == key ? found->definition : nullptr;
}

ZTXString D4TableBuilder::ResourceOf(const XMLElement& element) const {
    // An element does not know its document, so the way leads up to the root, whose address is
    // then compared with the root of each parser. The trees must still be loaded.
    const XMLElement* root = &element;
    while (root->GetParent() != nullptr) {
        root = root->GetParent();
    }
    for (std::size_t index = 0; index < parsers_.size(); ++index) {
        if (&parsers_[index]->GetRoot() == root) {
            return Resource(index);
        }
    }
    return ZTXString();
}

// A misspelt name would take away an attribute, an operand or an operation
// without a word.
void D4TableBuilder::ReportUndefined(const XMLElement& reference, const char16_t* definitionTag) {
    // The message gives the text that names nothing, the path to it and the tag of the definition
    // looked for. The callers then skip the reference and go on.
    faults_.Add(
        12132, 12133, libraryPath_,
        [&] {
            return ZTXWarningStr(kTableBuilderSource, __LINE__,
                                 D4Adapter::GetMessage(12132, ResourceOf(reference), libraryPath_,
                                                       reference.GetText(), reference.Path(),
                                                       ZTXString(definitionTag)));
        },
        [&] { return u"\"" + reference.GetText() + u"\" in " + reference.Path(); });
}

// Stores pointers to elements of the tree, so the parser has to outlive the tables. Each kind of
// definition has its own table, so an ElementDef and an AttributeDef may share a name.
void D4TableBuilder::CollectDefinitions(const XMLElement& root) {
    WalkTree(root, [this](const XMLElement& element) {
        const ZTXString& tag = element.GetTag();
        if (tag == kElementDefTag) {
            elementDefinitions_.Add(GetIdName(&element), &element);
        } else if (tag == kAttributeDefTag) {
            attributeDefinitions_.Add(GetTypeName(&element), &element);
        } else if (tag == kQueryDefTag) {
            // Assigning lets the later of two definitions with one key win, as Seal does for the
            // other tables.
            queryDefinitions_[QueryIdOf(element)] = &element;
        } else if (tag == kManagerDefTag) {
            managerDefinitions_.Add(GetTypeName(&element), &element);
        }
    });
}

// Adds one entry to each of the parallel vectors, so index i stands for the same manager in all of
// them and for managers_[firstManager_ + i]. The manager's name loses its suffix, while the
// definition kept beside it still gives the full type name that query keys use.
void D4TableBuilder::AddManagers() {
    for (const auto& [type, definition] : managerDefinitions_) {
        auto manager = std::make_unique<D4Manager>(connection_, libraryPath_);
        manager->SetName(trimSuffix(ZTXString(type), D4Manager::managerSuffix));
        managers_.push_back(std::move(manager));
        managersInOrder_.push_back(definition);
        // Null until IdsUsedBy works out the set for this manager.
        usedIds_.emplace_back();
        refused_.push_back(false);
    }
}

void D4TableBuilder::RefuseManagersWithoutCoclasses(D4ManagerFaults& faults) {
    // The set holds views of the names in coclasses_, which must not change while it is used.
    std::set<std::u16string_view, ZTXNoCase> classes;
    for (const D4Coclass& coclass : coclasses_) {
        if (!coclass.manager) {
            classes.insert(coclass.name);
        }
    }
    // With one manager in the library, any manager's coclass is its.
    for (std::size_t i = 0; i < managersInOrder_.size(); ++i) {
        const ZTXString& name = managers_[firstManager_ + i]->GetName();
        if (std::none_of(coclasses_.begin(), coclasses_.end(), [&](const D4Coclass& coclass) {
                return coclass.manager && (managersInOrder_.size() == 1 || coclass.name == name);
            })) {
            faults.ManagerWithoutCoclass(name);
            refused_[i] = true;
        }
    }
    // One class without a coclass refuses the whole manager it belongs to. The loop goes on after
    // a refusal, so that each such class is reported and not only the first. A class that no
    // manager reaches is not checked.
    for (const auto& [id, definition] : elementDefinitions_) {
        // FindManagerIndex is used rather than FindManager, which would hide a manager already
        // refused and with it the faults of its remaining classes.
        const std::size_t index =
            IsClassDefinition(definition) ? FindManagerIndex(*definition) : kNoManager;
        if (index != kNoManager && !classes.contains(id)) {
            faults.ClassWithoutCoclass(
                D4Class::FormalName(ValueOf(definition, kJavaPackageAttr), ZTXString(id)),
                ZTXString(id));
            refused_[index] = true;
        }
    }
}

// A class's coclass goes to the first manager of this build that owns a class of that name, a
// manager's coclass to the manager of that name or to the only one there is. The classes must
// exist by now, or their CLSIDs would be dropped with the coclasses.
void D4TableBuilder::MatchCoclasses() {
    const auto mine = managers_.begin() + static_cast<std::ptrdiff_t>(firstManager_);
    const std::size_t count = managersInOrder_.size();
    for (const D4Coclass& coclass : coclasses_) {
        for (auto manager = mine; manager != managers_.end(); ++manager) {
            if (!coclass.manager) {
                if (D4Class* owned = (*manager)->GetOwnedClass(coclass.name)) {
                    owned->SetCLSID(coclass.clsid);
                    break;
                }
            } else if (count == 1 || (*manager)->GetName() == coclass.name) {
                (*manager)->SetCLSID(coclass.clsid);
                break;
            }
        }
    }
}

void D4TableBuilder::AddClasses(const XMLElement& root) {
    WalkTree(root, [this](const XMLElement& element) {
        if (element.GetTag() != kElementDefTag || !IsClassDefinition(&element)) {
            return;
        }
        D4Manager* manager = FindManager(element);
        ZTXString id = GetIdName(&element);
        // An id defined twice makes one class. ProcessElementDef later fills it from the
        // definition that Seal kept, which is the later one.
        if (manager != nullptr && manager->GetOwnedClass(id) == nullptr) {
            manager->NewClass(id);
        }
    });
}

// Null both when no manager reaches the class and when the one that does is refused. Since classes
// are made and filled only through this method, a refused manager stays empty.
D4Manager* D4TableBuilder::FindManager(const XMLElement& elementDefinition) {
    const std::size_t index = FindManagerIndex(elementDefinition);
    return index != kNoManager && !refused_[index] ? managers_[firstManager_ + index].get()
                                                   : nullptr;
}

std::size_t D4TableBuilder::FindManagerIndex(const XMLElement& elementDefinition) {
    // A single manager owns every class, reached by its operations or not.
    if (managersInOrder_.size() == 1) {
        return 0;
    }
    const ZTXString& id = GetIdName(&elementDefinition);
    // A class reached by several managers belongs to the first of them in managersInOrder_, and to
    // that one only. A class reached by none gets no owner, and no D4Class is made for it.
    for (std::size_t i = 0; i < managersInOrder_.size(); ++i) {
        if (IdsUsedBy(i).contains(id)) {
            return i;
        }
    }
    return kNoManager;
}

// Null for an unknown id and also for a definition that is a plain value and not a class.
const XMLElement* D4TableBuilder::FindClassDefinition(const ZTXString& id) const {
    const XMLElement* found = elementDefinitions_.Find(id);
    return IsClassDefinition(found) ? found : nullptr;
}

// The classes that a manager's operations reach, through their operands,
// their return values and, from class to class, the elements of the
// classes' groups.  Definitions may refer to one another in a cycle: each
// is visited once, so the search ends.  The answer is kept, since the
// definitions do not change while the builder reads.
const std::set<ZTXString>& D4TableBuilder::IdsUsedBy(std::size_t index) {
    if (usedIds_[index] != nullptr) {
        return *usedIds_[index];
    }
    const XMLElement& managerDefinition = *managersInOrder_[index];
    std::vector<const XMLElement*> pending;
    for (const XMLElement* query : managerDefinition.FindAllSubElements(kQueryTag)) {
        auto found = queryDefinitions_.find(QueryIdOf(managerDefinition, *query));
        // A query without a definition is passed over quietly here; ProcessQuery reports it.
        if (found == queryDefinitions_.end()) {
            continue;
        }
        for (const XMLElement* parameters : found->second->FindAllSubElements(kParametersTag)) {
            for (const XMLElement* element : parameters->FindAllSubElements(kElementTag)) {
                // Operands of plain types put a null in the list, which the loop below drops.
                pending.push_back(FindClassDefinition(element->GetText()));
            }
        }
        for (const XMLElement* result : found->second->FindAllSubElements(kReturnTag)) {
            std::vector<const XMLElement*> elements = result->FindAllSubElements(kElementTag);
            // The same condition as in ProcessQuery: a Return counts only with exactly one
            // Element.
            if (elements.size() == 1) {
                pending.push_back(FindClassDefinition(elements.front()->GetText()));
            }
        }
    }

    auto used = std::make_unique<std::set<ZTXString>>();
    std::set<const XMLElement*> visited;
    while (!pending.empty()) {
        const XMLElement* definition = pending.back();
        pending.pop_back();
        // Marks the definition before its groups are read. If an operand names Order, Order holds
        // Line and Line holds Order again, the second Order stops here and the result is Order and
        // Line.
        if (definition == nullptr || !visited.insert(definition).second) {
            continue;
        }
        used->insert(GetIdName(definition));
        for (const XMLElement* group : definition->FindAllSubElements(kGroupTag)) {
            ForEachGroupElement(*group, [&](const XMLElement& element, D4Type::D4Cardinality) {
                const XMLElement* target = FindClassDefinition(element.GetText());
                if (target != definition) {
                    pending.push_back(target);
                }
            });
        }
    }
    // Stored only when complete, so an exception on the way leaves no partial answer behind. The
    // set lives on the heap, and the reference returned stays good while the entry does.
    usedIds_[index] = std::move(used);
    return *usedIds_[index];
}

void D4TableBuilder::ProcessElementDef(const XMLElement& definition) {
    if (!IsClassDefinition(&definition)) {
        return;
    }
    D4Manager* manager = FindManager(definition);
    // No owned class means that no manager reaches the definition or that its manager is refused;
    // there is nothing to fill then.
    D4Class* owner = manager != nullptr ? manager->GetOwnedClass(GetIdName(&definition)) : nullptr;
    if (owner == nullptr) {
        return;
    }
    // Set before the attributes are made: an attribute without a RelatedTable takes its table from
    // this name.
    owner->SetNativeName(GetTypeName(&definition));
    owner->SetPackageName(AttributeOf(&definition, kJavaPackageAttr, u""));
    // Counted by the same walk that makes the attributes below, so that room is reserved once.
    // Three group elements and two Attribute children reserve five places; names without a
    // definition leave theirs unused.
    unsigned members = 0;
    for (const XMLElement* child : definition.GetSubElements()) {
        if (child->GetTag() == kGroupTag) {
            ForEachGroupElement(*child,
                                [&](const XMLElement&, D4Type::D4Cardinality) { ++members; });
        } else if (child->GetTag() == kAttributeTag) {
            ++members;
        }
    }
    owner->ReserveAttributes(owner->GetNbAttribute() + members);
    // Groups and Attribute children are taken as they come, so the attributes are made in document
    // order.
    for (const XMLElement* child : definition.GetSubElements()) {
        if (child->GetTag() == kGroupTag) {
            ForEachGroupElement(*child,
                                [&](const XMLElement& element, D4Type::D4Cardinality cardinality) {
                                    ProcessElement(*owner, element, cardinality);
                                });
        } else if (child->GetTag() == kAttributeTag) {
            ProcessAttribute(*owner, *child);
        }
    }
}

namespace {

void SetNativeName(D4Attribute& attribute, const XMLElement& definition) {
    // The cast relies on the attribute having been made by D4Class::NewAttribute, as both callers
    // do.
    D4Class& owner = static_cast<D4Class&>(*attribute.GetClassP());
    ZTXString table = AttributeOf(&definition, kRelatedTableAttr, u"");
    ZTXString column = AttributeOf(&definition, kRelatedColumnAttr, u"");
    // Each half falls back on its own. In a class with native name "Order", a definition of type
    // "Qty" gives "Order.Qty"; with RelatedTable "ORDERS" alone it gives "ORDERS.Qty".
    attribute.SetNativeName((table.empty() ? owner.GetNativeName() : table) + u"." +
                            (column.empty() ? GetTypeName(&definition) : column));
}

void SetNativeName(D4Operand& operand, const XMLElement& definition) {
    // An operand has no class to borrow a table from, so without a RelatedTable its native name is
    // left as it is.
    ZTXString table = AttributeOf(&definition, kRelatedTableAttr, u"");
    if (!table.empty()) {
        operand.SetNativeName(table + u"." + AttributeOf(&definition, kRelatedColumnAttr, u""));
    }
}

void SetIsReadOnly(D4Attribute& attribute, const XMLElement& definition) {
    // Only ever turns the flag on; without the attribute the setting stays as NewAttribute left
    // it.
    if (IsTrue(&definition, kReadOnlyAttr)) {
        attribute.SetReadOnly(true);
    }
}

}  // namespace

// The element names an element definition, whose id becomes the
// attribute's name; the group decides how many values it holds.
void D4TableBuilder::ProcessElement(D4Class& owner, const XMLElement& element,
                                    D4Type::D4Cardinality cardinality) {
    const XMLElement* found = elementDefinitions_.Find(element.GetText());
    // Checked before NewAttribute, so that an undefined name adds nothing to the class.
    if (found == nullptr) {
        ReportUndefined(element, kElementDefTag);
        return;
    }
    D4Attribute* attribute = owner.NewAttribute(element.GetText());
    SetType(attribute->GetD4Type(), attribute, *found, cardinality);
    SetNativeName(*attribute, *found);
    SetIsReadOnly(*attribute, *found);
    // Reference is read from the element that uses the definition, read-only from the definition
    // itself: one definition may be a reference in one class and not in another.
    if (IsTrue(&element, kReferenceAttr)) {
        attribute->SetReference(true);
    }
}

void D4TableBuilder::ProcessAttribute(D4Class& owner, const XMLElement& attributeElement) {
    const XMLElement* found = attributeDefinitions_.Find(attributeElement.GetText());
    if (found == nullptr) {
        ReportUndefined(attributeElement, kAttributeDefTag);
        return;
    }
    D4Attribute* attribute = owner.NewAttribute(attributeElement.GetText());
    // An attribute stands outside any group, so its own definition says how many values it holds.
    SetType(attribute->GetD4Type(), attribute, *found, GetCardinality(found));
    SetNativeName(*attribute, *found);
    SetIsReadOnly(*attribute, *found);
}

void D4TableBuilder::ProcessQuery(D4Manager& manager, const XMLElement& managerDefinition,
                                  const XMLElement& query) {
    auto found = queryDefinitions_.find(QueryIdOf(managerDefinition, query));
    if (found == queryDefinitions_.end()) {
        ReportUndefined(query, kQueryDefTag);
        return;
    }
    const XMLElement& definition = *found->second;
    // A query without a Language is VorlanSQL; any other language makes it a library call.
    bool libraryCall = AttributeOf(&definition, kLanguageAttr, kVorlanSQLValue) != kVorlanSQLValue;
    // A library call needs exactly one DLL and one Method and may do without a Return; a VorlanSQL
    // query needs exactly one Return. A definition that falls short gives no operation.
    bool complete = libraryCall ? definition.FindAllSubElements(kDLLTag).size() == 1 &&
                                      definition.FindAllSubElements(kMethodTag).size() == 1
                                : definition.FindAllSubElements(kReturnTag).size() == 1;
    if (!complete) {
        return;
    }
    D4Operation* operation = manager.NewOperation(query.GetText());
    operation->SetLibraryCall(libraryCall);
    // Operands are made in document order. D4Service::CheckInputs matches inputs by position, so
    // this order is part of what callers see.
    for (const XMLElement* child : definition.GetSubElements()) {
        if (child->GetTag() == kParametersTag) {
            for (const XMLElement* element : child->FindAllSubElements(kElementTag)) {
                ProcessOperand(*operation, *element);
            }
        } else if (child->GetTag() == kReturnTag) {
            std::vector<const XMLElement*> elements = child->FindAllSubElements(kElementTag);
            if (elements.size() == 1) {
                ProcessReturnValue(*operation, *elements.front());
            }
        }
    }
    // A walk of net changes writes the subscription, the store and the
    // request number among the call's arguments: an Out operand has no
    // place there.
    if (const D4Operand* out = operation->NetChangeOperandOut()) {
        throw ZTXErrorStr(
            kTableBuilderSource, __LINE__, 3059,
            D4Adapter::GetMessage(12087, libraryPath_, operation->GetName(), out->GetName()));
    }
}

void D4TableBuilder::ProcessOperand(D4Operation& operation, const XMLElement& element) {
    const XMLElement* found = elementDefinitions_.Find(element.GetText());
    if (found == nullptr) {
        ReportUndefined(element, kElementDefTag);
        return;
    }
    D4Operand* operand = operation.NewOperand(element.GetText(), GetScope(element));
    // An operand holds one value whatever its Occurs says. The null attribute tells SetType that
    // there is no stripping or framework length to set.
    SetType(operand->GetType(), nullptr, *found, D4Type::kOne);
    SetNativeName(*operand, *found);
}

void D4TableBuilder::ProcessReturnValue(D4Operation& operation, const XMLElement& element) {
    if (elementDefinitions_.Find(element.GetText()) == nullptr) {
        ReportUndefined(element, kElementDefTag);
        return;
    }
    // How many objects come back is read from the element under Return, not from the definition it
    // names. The class is looked up among all managers, not only the operation's own.
    operation.GetReturnType().RefersTo(GetCardinality(&element),
                                       FindClass(managers_, element.GetText()));
}

// `attribute` is null for an operand. A class type refers to its class and needs nothing more; a
// plain one gets its variant type, and only texts go on to a string kind and a length.
void D4TableBuilder::SetType(D4Type& type, D4Attribute* attribute, const XMLElement& definition,
                             D4Type::D4Cardinality cardinality) {
    bool isClass = false;
    ZTXString name = GetDCDType(definition, isClass);
    if (isClass) {
        type.RefersTo(cardinality, FindClass(managers_, name));
        return;
    }
    auto known = type2com().find(name);
    if (known == type2com().end()) {
        // Its values could be neither read nor written, and setting one
        // would fail far from the cause.
        if (toldDefinitions_.insert(&definition).second) {
            faults_.Add(
                12130, 12131, libraryPath_,
                [&] {
                    return ZTXWarningStr(
                        kTableBuilderSource, __LINE__,
                        D4Adapter::GetMessage(12130, ResourceOf(definition), libraryPath_,
                                              definition.Path(), name));
                },
                [&] { return GetIdName(&definition) + u" \"" + name + u"\""; });
        }
        return;
    }
    type.SetVarType(known->second);
    if (known->second != VT_BSTR) {
        return;
    }
    // Only "date" is a date string; "time", "bin.base64" and the other text names are plain ones.
    type.SetStringType(name == kDateType ? D4Type::kDateString : D4Type::kPlainString);
    if (attribute != nullptr && type.GetStringType() == D4Type::kPlainString) {
        attribute->vSetIsStripped(false);
    }
    ZTXString length = AttributeOf(&definition, kLengthAttr, u"");
    // Without a Length the type keeps the one it has.
    if (!length.empty()) {
        bool whole = false;
        // A Length of "70000" sets 65535 here, and the warning below gives both the text and the
        // number taken.
        type.SetLength(ReadLength(length, whole));
        if (attribute != nullptr) {
            attribute->SetFrameworkLength(type.GetLength());
        }
        // A length read otherwise than written holds texts to some other
        // length than the document meant, or to none: say so.
        if (!whole && toldDefinitions_.insert(&definition).second) {
            const LONG taken = type.GetLength();
            faults_.Add(
                12100, 12126, libraryPath_,
                [&] {
                    return ZTXWarningStr(
                        kTableBuilderSource, __LINE__,
                        D4Adapter::GetMessage(12100, length, GetIdName(&definition), libraryPath_,
                                              taken));
                },
                [&] {
                    return GetIdName(&definition) + u" \"" + length + u"\" (" +
                           ZTXMessageArgument(taken) + u")";
                });
        }
    }
}

D4Manager* D4TableBuilder::FindManager(const Managers& managers, const ZTXString& name) {
    // A single manager is returned whatever name is asked for; the name decides only among
    // several.
    if (managers.size() == 1) {
        return managers.front().get();
    }
    for (const std::unique_ptr<D4Manager>& manager : managers) {
        if (manager->GetName() == name) {
            return manager.get();
        }
    }
    return nullptr;
}

// The first manager in list order that owns such a class wins. The builder passes the caller's
// whole list, so managers that were there before this build are searched first.
D4Class* D4TableBuilder::FindClass(const Managers& managers, const ZTXString& name) {
    for (const std::unique_ptr<D4Manager>& manager : managers) {
        if (D4Class* found = manager->GetOwnedClass(name)) {
            return found;
        }
    }
    return nullptr;
}

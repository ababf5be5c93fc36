/*
 * Hands out the elements of a list in batches and wraps each batch in business objects.
 * LibraryListServer keeps the open sets by identifier and remembers how far each was read.
 * NewLibraryListResult then turns a batch into the result object, finding the members to fill from
 * the manager's description and not from fixed names, except for "CallID" and "SetComplete".
 */
#include "LibraryLists.h"

#include <algorithm>
#include <string>
#include <utility>

#include "BusinessObjects.h"
#include "FakeDispatch.h"

namespace tivano {

namespace {

// `what` is the whole text: the exception's class and its message.
JavaException IllegalState(const char16_t* what) {
    return JavaException{what};
}

// The pointer leads into `manager`, so it is valid only while that description lives and its
// classes are not changed.
const ClassDescription* FindClass(const ManagerDescription& manager, const std::u16string& id) {
    for (const ClassDescription& description : manager.classes) {
        if (description.id == id) {
            return &description;
        }
    }
    return nullptr;
}

// The first member of `description` that is no value: the set.
const MemberDescription* FirstLink(const ClassDescription& description) {
    for (const MemberDescription& member : description.members) {
        if (!member.classId.empty()) {
            return &member;
        }
    }
    return nullptr;
}

}  // namespace

LibraryListServer::LibraryListServer(std::function<Elements()> source)
    : source_(std::move(source)) {}

LibraryListServer::Batch LibraryListServer::Answer(int setSize, int callId,
                                                   const std::u16string& setComplete) {
    if (setComplete == u"T") {
        // Identifiers start at 1, so "T" with 0 finds nothing and throws like any other unknown
        // identifier. The set size plays no part here.
        if (open_.erase(callId) == 0) {
            throw IllegalState(u"java.lang.IllegalStateException: no set is open under that id");
        }
        return Batch{callId, u"Y", {}};
    }
    if (setComplete != u"N") {
        throw IllegalState(u"java.lang.IllegalStateException: SetComplete must be N or T");
    }
    if (callId == 0) {
        callId = ++lastId_;
        // The source runs before the map entry is made, so if it throws, no set stays open, though
        // the number is used up.
        open_[callId] = Set{source_(), 0};
    }
    auto found = open_.find(callId);
    if (found == open_.end()) {
        throw IllegalState(u"java.lang.IllegalStateException: no set is open under that id");
    }
    Set& set = found->second;
    // A size of 0 or less counts as 1, so every call moves the set forward.
    const std::size_t size = static_cast<std::size_t>(std::max(setSize, 1));
    const std::size_t end = std::min(set.elements.size(), set.next + size);
    // With 5 elements and size 2, the ends are 2, 4 and 5, and the third batch says "Y". With 4
    // elements the second batch already does, so no empty batch follows. An empty source gives "Y"
    // at once.
    const bool complete = end == set.elements.size();
    Batch batch{callId, complete ? u"Y" : u"N",
                Elements(set.elements.begin() + static_cast<std::ptrdiff_t>(set.next),
                         set.elements.begin() + static_cast<std::ptrdiff_t>(end))};
    set.next = end;
    if (complete) {
        // Must come last: `set` refers into this entry and is invalid after it. The batch has its
        // own copies of the elements.
        open_.erase(found);
    }
    return batch;
}

namespace {

// The result class of a library list, the member that holds its set, the
// set's class and the set's member that holds the elements; null members
// where `result` is no such class.
struct ListShape {
    const ClassDescription* resultClass = nullptr;
    const MemberDescription* setMember = nullptr;
    const ClassDescription* setClass = nullptr;
    const MemberDescription* elements = nullptr;
};

// Each step gives null when the one before did, so a non-null `elements` proves that all four
// pointers are set. The callers test just that one.
ListShape ShapeOf(const ManagerDescription& manager, const std::u16string& result) {
    ListShape shape;
    shape.resultClass = FindClass(manager, result);
    shape.setMember = shape.resultClass ? FirstLink(*shape.resultClass) : nullptr;
    shape.setClass = shape.setMember ? FindClass(manager, shape.setMember->classId) : nullptr;
    shape.elements = shape.setClass ? FirstLink(*shape.setClass) : nullptr;
    return shape;
}

}  // namespace

std::u16string LibraryListElementClass(const ManagerDescription& manager,
                                       const std::u16string& result) {
    const ListShape shape = ShapeOf(manager, result);
    return shape.elements ? shape.elements->classId : std::u16string();
}

com::Ptr<IDispatch> NewLibraryListResult(const ManagerDescription& manager,
                                         const std::u16string& result,
                                         const LibraryListServer::Batch& batch) {
    // The names are bound by position and must follow the order of ListShape's fields.
    const auto [resultClass, setMember, setClass, elements] = ShapeOf(manager, result);
    if (elements == nullptr) {
        throw IllegalState(
            u"java.lang.IllegalStateException: not the result class of a library list");
    }
    com::Ptr<BusinessObject> set = BusinessObject::New(*setClass);
    set->SetElements(elements->name, batch.elements);
    com::Ptr<BusinessObject> made = BusinessObject::New(*resultClass);
    made->SetValue(u"CallID", com::Variant(static_cast<LONG>(batch.callId)));
    made->SetValue(u"SetComplete", com::Variant(std::u16string_view(batch.setComplete)));
    made->SetReference(setMember->name, set.Get());
    return com::Ptr<IDispatch>(made.Get());
}

}  // namespace tivano

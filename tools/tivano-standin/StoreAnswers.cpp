/*
 * Builds, for one manager, the map from method or operation name to the function that answers it.
 * StoreAnswers enters the session methods first and then sorts the manager's described operations
 * by shape, handing each to the helper or inline body that fits. Arguments arrive as a bare list,
 * so the helpers match them to operands by counting past the "Out" ones, which take no argument.
 * Every body holds a shared pointer to the same session, so what "add" or a changed object leaves
 * there is what "synchronize" later commits. Failures that a caller should see leave as
 * JavaException.
 */
#include "StoreAnswers.h"

#include <algorithm>

#include "LibraryLists.h"

namespace tivano {

const char16_t kSubscriptionsManagerType[] = u"SubscriptionsManager";
const char16_t kLastRequestMethod[] = u"retrieveLastRequestNumber";

namespace {

// Compared exactly, not through SameName, when the operations are sorted.
constexpr char16_t kNewRequestOperation[] = u"retrievenewrequest";
// An operation counts as a library list only when it has all of these, in whatever order.
constexpr const char16_t* kLibraryListOperands[] = {u"SetSize", u"CallID", u"SetComplete"};
// The subscription's identifier is appended, so a call for "S9" ends in "no such subscription:
// S9".
constexpr char16_t kUnknownSubscription[] = u"com.vorlan.dqx.DQXException: no such subscription: ";

// The name must be longer than the prefix, so that something is left to look up as a member:
// "fromOrderId" passes for "from", a bare "from" does not.
bool StartsWith(const std::u16string& name, std::u16string_view prefix) {
    return name.size() > prefix.size() && SameName(name.substr(0, prefix.size()), prefix);
}

// Only value members count; a link of the same name is passed over, since criteria and SetValue
// need a plain value. The pointer points into the given description and lives no longer than it.
const MemberDescription* FindMember(const ClassDescription& described, const std::u16string& name) {
    for (const MemberDescription& member : described.members) {
        if (KindOf(member) == MemberKind::kValue && SameName(member.name, name)) {
            return &member;
        }
    }
    return nullptr;
}

// Empty, null and unconvertible values all come back as empty text, so callers cannot tell a
// missing value from an empty one and treat both as not given.
std::u16string TextArgument(const VARIANT& value) {
    com::Variant text;
    if (value.vt == VT_EMPTY || value.vt == VT_NULL || !ConvertVariant(value, VT_BSTR, text) ||
        text.Get().bstrVal == nullptr) {
        return std::u16string();
    }
    return text.Get().bstrVal;
}

// The criteria that an operation's arguments make over its result class.
std::vector<Criterion> CriteriaOf(const OperationDescription& operation,
                                  const ClassDescription& result,
                                  std::span<const VARIANT> arguments) {
    std::vector<Criterion> criteria;
    // Counts the arguments, not the operands: it moves on only for operands that take one.
    std::size_t at = 0;
    for (const OperandDescription& operand : operation.operands) {
        if (operand.scope == u"Out" || at >= arguments.size()) {
            continue;
        }
        // The position advances before the text is tested, so an empty argument still uses up its
        // place and the next operand gets its own value.
        const std::u16string text = TextArgument(arguments[at++]);
        if (text.empty()) {
            continue;
        }
        // The whole name is tried before the "from" and "to" prefixes, so a member whose own name
        // begins with "from" is matched for equality. Equality is a range whose two bounds are the
        // same text.
        if (const MemberDescription* member = FindMember(result, operand.name)) {
            criteria.push_back({member->name, text, text});
            continue;
        }
        for (std::u16string_view bound : {u"from", u"to"}) {
            if (!StartsWith(operand.name, bound)) {
                continue;
            }
            // An operand whose name fits no member, with or without the prefix, adds no criterion
            // and so does not narrow the search.
            if (const MemberDescription* member =
                    FindMember(result, operand.name.substr(bound.size()))) {
                // The other bound stays empty, which leaves that side open: "fromOrderId" with "2"
                // becomes OrderId from "2" upwards and finds orders 2 and 3 of the sample book.
                criteria.push_back(bound == u"from" ? Criterion{member->name, text, {}}
                                                    : Criterion{member->name, {}, text});
            }
        }
    }
    return criteria;
}

// The argument that the operand of that name takes; null when the
// operation has no such operand or the call gave too few arguments.
const VARIANT* ArgumentOf(const OperationDescription& operation, std::span<const VARIANT> arguments,
                          std::u16string_view name) {
    std::size_t at = 0;
    for (const OperandDescription& operand : operation.operands) {
        // An "Out" operand has no place in the argument list. With the operands A (Out), B and C,
        // the name C leads to arguments[1]; asking for A itself gives null.
        if (operand.scope == u"Out") {
            continue;
        }
        if (SameName(operand.name, name)) {
            return at < arguments.size() ? &arguments[at] : nullptr;
        }
        ++at;
    }
    return nullptr;
}

std::u16string NamedArgumentText(const OperationDescription& operation,
                                 std::span<const VARIANT> arguments, std::u16string_view name) {
    const VARIANT* argument = ArgumentOf(operation, arguments, name);
    return argument == nullptr ? std::u16string() : TextArgument(*argument);
}

// A moment of the store as the layer hands a "dateTime".
com::Variant AsDate(std::int64_t milliseconds) {
    // A VT_DATE counts days, with the time of day as the fraction: 0 milliseconds gives 25569.0,
    // and 43200000 gives 25569.5, noon of the same day.
    constexpr double kUnixEpochDay = 25569.0;  // 1970-01-01 counted from 1899-12-30
    constexpr double kMillisecondsADay = 86400000.0;
    VARIANT date{};
    date.vt = VT_DATE;
    date.date = kUnixEpochDay + static_cast<double>(milliseconds) / kMillisecondsADay;
    return com::Variant::Attach(&date);
}

FakeDispatch::Body NetChangeAnswer(std::shared_ptr<StoreSession> session,
                                   OperationDescription operation, std::u16string classId) {
    // The body is kept in the map after this function has returned, so it holds copies of the
    // description and the class name and a share of the session.
    return [session, operation, classId](std::span<const VARIANT> arguments) {
        const std::u16string subscription =
            NamedArgumentText(operation, arguments, u"SubscriptionID");
        // The subscription is checked first, so an unknown one is reported as such even when the
        // request number is bad too.
        if (!session->Store().LastRequestOf(subscription)) {
            throw JavaException{kUnknownSubscription + subscription};
        }
        const VARIANT* request = ArgumentOf(operation, arguments, u"RequestNumber");
        com::Variant number;
        if (request == nullptr || !ConvertVariant(*request, VT_I4, number)) {
            throw JavaException{u"java.lang.ClassCastException: the request number is no int"};
        }
        const LONG asked = number.Get().lVal;
        com::Ptr<IDispatch> changes = NewEnumeration(session->Changes(classId, asked));
        // Noted last, once the changes are at hand, so a call that throws on its arguments leaves
        // no walk behind.
        session->Store().NoteWalk(subscription, asked);
        return com::Variant(changes.Get());
    };
}

FakeDispatch::Body NewRequestAnswer(std::shared_ptr<StoreSession> session,
                                    OperationDescription operation, std::u16string classId) {
    return [session, operation, classId](std::span<const VARIANT> arguments) {
        const std::u16string subscription =
            NamedArgumentText(operation, arguments, u"SubscriptionID");
        // Closing the request changes the store itself, not just the session; a later "releaseAll"
        // goes through the session's Rollback. Nothing comes back for an unknown subscription.
        const std::optional<ClosedRequest> closed = session->Store().CloseRequest(subscription);
        if (!closed) {
            throw JavaException{kUnknownSubscription + subscription};
        }
        com::Ptr<IDispatch> made = session->NewObject(classId);
        BusinessObject* period = AsBusinessObject(made.Get());
        // A result that is no business object has no members to fill, and the answer is then an
        // empty value.
        if (period == nullptr) {
            return com::Variant();
        }
        period->SetValue(u"NewRequestNumber", com::Variant(static_cast<LONG>(closed->number)));
        period->SetValue(u"NewCommitTimeFrom", AsDate(closed->from));
        period->SetValue(u"NewCommitTimeTo", AsDate(closed->to));
        return com::Variant(made.Get());
    };
}

// A library list hands out the objects of its element class in batches,
// each set numbered by the call identifier that opened it.
FakeDispatch::Body LibraryListAnswer(std::shared_ptr<StoreSession> session,
                                     OperationDescription operation,
                                     const ManagerDescription& manager) {
    const std::u16string elementClass = LibraryListElementClass(manager, operation.returnClass);
    // Made once for each operation and shared by all calls of its body, because a later call must
    // find the set that an earlier one opened under its CallID. The empty criteria select every
    // object of the element class.
    auto server = std::make_shared<LibraryListServer>(
        [session, elementClass] { return session->Find(elementClass, {}); });
    // The manager is captured by copy: the parameter is a reference that may be gone when the body
    // runs.
    return [server, operation, manager](std::span<const VARIANT> arguments) {
        LONG numbers[2] = {};
        // The order must match the use below: numbers[0] is the set size, numbers[1] the call
        // identifier.
        const char16_t* const names[2] = {u"SetSize", u"CallID"};
        for (int i = 0; i < 2; ++i) {
            const VARIANT* argument = ArgumentOf(operation, arguments, names[i]);
            com::Variant number;
            if (argument == nullptr || !ConvertVariant(*argument, VT_I4, number)) {
                throw JavaException{u"java.lang.ClassCastException: " + std::u16string(names[i]) +
                                    u" is no int"};
            }
            numbers[i] = number.Get().lVal;
        }
        // SetComplete goes on as text, and a missing one as empty text, whereas a missing SetSize
        // or CallID has already thrown.
        const LibraryListServer::Batch batch = server->Answer(
            numbers[0], numbers[1], NamedArgumentText(operation, arguments, u"SetComplete"));
        return com::Variant(NewLibraryListResult(manager, operation.returnClass, batch).Get());
    };
}

// A language marks a library call. Without one, an operation with the same three operands is
// answered as a show or list operation.
bool IsLibraryList(const OperationDescription& operation) {
    return !operation.language.empty() &&
           std::all_of(std::begin(kLibraryListOperands), std::end(kLibraryListOperands),
                       [&](const char16_t* name) {
                           return std::any_of(operation.operands.begin(), operation.operands.end(),
                                              [name](const OperandDescription& operand) {
                                                  return operand.name == name;
                                              });
                       });
}

bool IsList(const OperationDescription& operation) {
    return operation.returnOccurs == u"ZeroOrMore" || operation.returnOccurs == u"OneOrMore";
}

// Gives the first argument's object without adding a reference, so it is good only for the length
// of the call. No argument, or one of another type, gives null.
IDispatch* ObjectOf(std::span<const VARIANT> arguments) {
    return !arguments.empty() && arguments[0].vt == VT_DISPATCH ? arguments[0].pdispVal : nullptr;
}

}  // namespace

// The manager is read only during this call; whatever a body needs later is copied into it. The
// session is shared by all the bodies.
std::map<std::u16string, FakeDispatch::Body> StoreAnswers(const ManagerDescription& manager,
                                                          std::shared_ptr<StoreSession> session) {
    std::map<std::u16string, FakeDispatch::Body> answers;
    // Adding and removing touch the session alone; other readers of the store see the effect after
    // "synchronize".
    answers[u"add"] = [session](std::span<const VARIANT> arguments) {
        session->Add(ObjectOf(arguments));
        return com::Variant();
    };
    answers[u"remove"] = [session](std::span<const VARIANT> arguments) {
        session->Remove(ObjectOf(arguments));
        return com::Variant();
    };
    answers[u"synchronize"] = [session](std::span<const VARIANT>) {
        if (!session->Commit()) {
            throw JavaException{u"com.vorlan.dqx.DQXException: the store cannot be written"};
        }
        return com::Variant();
    };
    answers[u"releaseAll"] = [session](std::span<const VARIANT>) {
        session->Rollback();
        return com::Variant();
    };
    // This method is no described operation, so its argument is taken by position instead of by
    // operand name.
    if (manager.type == kSubscriptionsManagerType) {
        answers[kLastRequestMethod] = [session](std::span<const VARIANT> arguments) {
            const std::u16string subscription =
                arguments.empty() ? std::u16string() : TextArgument(arguments[0]);
            const std::optional<std::int64_t> last = session->Store().LastRequestOf(subscription);
            if (!last) {
                throw JavaException{kUnknownSubscription + subscription};
            }
            auto answer = com::Ptr<PlainJavaObject>::Attach(
                new PlainJavaObject(u"com.vorlan.dqx.subscription.RequestInfo"));
            // The number is fixed when the object is made, so the object goes on giving it even if
            // further requests are closed later.
            answer->Declare(u"getLastRequestNumber", VT_I4, {},
                            [number = static_cast<LONG>(*last)](std::span<const VARIANT>) {
                                return com::Variant(number);
                            });
            return com::Variant(static_cast<IDispatch*>(answer.Get()));
        };
    }
    // The order of the tests below matters, since the shapes overlap: the new request and the
    // library list are library calls too and would otherwise end as plain new objects. An
    // operation named like a method entered above would replace that method's body.
    for (const OperationDescription& operation : manager.operations) {
        const ClassDescription* result = nullptr;
        for (const ClassDescription& described : manager.classes) {
            if (described.id == operation.returnClass) {
                result = &described;
            }
        }
        // An operation whose result class the manager does not describe gets no entry in the map.
        if (result == nullptr) {
            continue;
        }
        if (manager.type == kSubscriptionsManagerType && operation.name == kNewRequestOperation) {
            answers[operation.name] = NewRequestAnswer(session, operation, result->id);
            continue;
        }
        if (IsLibraryList(operation)) {
            answers[operation.name] = LibraryListAnswer(session, operation, manager);
            continue;
        }
        if (!operation.language.empty()) {
            answers[operation.name] = [session, operation,
                                       result = *result](std::span<const VARIANT> arguments) {
                com::Ptr<IDispatch> made = session->NewObject(result.id);
                BusinessObject* object = AsBusinessObject(made.Get());
                // Moves on for each operand that takes an argument, even when no member bears its
                // name, so that later values do not slip into the wrong member.
                std::size_t at = 0;
                for (const OperandDescription& operand : operation.operands) {
                    if (operand.scope == u"Out" || at >= arguments.size()) {
                        continue;
                    }
                    const MemberDescription* member = FindMember(result, operand.name);
                    com::Variant converted;
                    // The value is converted to the member's own type first; one that cannot be
                    // converted is dropped, and the member stays as NewObject left it.
                    if (member != nullptr &&
                        ConvertVariant(arguments[at], ValueType(member->value.datatype),
                                       converted)) {
                        object->SetValue(member->name, std::move(converted));
                    }
                    ++at;
                }
                return com::Variant(made.Get());
            };
            continue;
        }
        // Library calls have all been dealt with by now, so a SubscriptionID operand here means a
        // query for changes.
        const bool changes = std::any_of(
            operation.operands.begin(), operation.operands.end(),
            [](const OperandDescription& operand) { return operand.name == u"SubscriptionID"; });
        if (changes) {
            answers[operation.name] = NetChangeAnswer(session, operation, result->id);
            continue;
        }
        answers[operation.name] = [session, operation,
                                   result = *result](std::span<const VARIANT> arguments) {
            std::vector<com::Ptr<IDispatch>> found =
                session->Find(result.id, CriteriaOf(operation, result, arguments));
            if (IsList(operation)) {
                return com::Variant(NewEnumeration(std::move(found)).Get());
            }
            // A show operation that finds nothing answers a null object and throws no exception;
            // of several finds it gives the first.
            return com::Variant(found.empty() ? nullptr : found.front().Get());
        };
    }
    return answers;
}

}  // namespace tivano

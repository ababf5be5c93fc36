#include "StoreAnswers.h"

#include <algorithm>

namespace tivano {

namespace {

bool StartsWith(const std::u16string& name, std::u16string_view prefix) {
    return name.size() > prefix.size() && SameName(name.substr(0, prefix.size()), prefix);
}

const MemberDescription* FindMember(const ClassDescription& described, const std::u16string& name) {
    for (const MemberDescription& member : described.members) {
        if (KindOf(member) == MemberKind::kValue && SameName(member.name, name)) {
            return &member;
        }
    }
    return nullptr;
}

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
    std::size_t at = 0;
    for (const OperandDescription& operand : operation.operands) {
        if (operand.scope == u"Out" || at >= arguments.size()) {
            continue;
        }
        const std::u16string text = TextArgument(arguments[at++]);
        if (text.empty()) {
            continue;
        }
        if (const MemberDescription* member = FindMember(result, operand.name)) {
            criteria.push_back({member->name, text, text});
            continue;
        }
        for (std::u16string_view bound : {u"from", u"to"}) {
            if (!StartsWith(operand.name, bound)) {
                continue;
            }
            if (const MemberDescription* member =
                    FindMember(result, operand.name.substr(bound.size()))) {
                criteria.push_back(bound == u"from" ? Criterion{member->name, text, {}}
                                                    : Criterion{member->name, {}, text});
            }
        }
    }
    return criteria;
}

bool IsList(const OperationDescription& operation) {
    return operation.returnOccurs == u"ZeroOrMore" || operation.returnOccurs == u"OneOrMore";
}

IDispatch* ObjectOf(std::span<const VARIANT> arguments) {
    return !arguments.empty() && arguments[0].vt == VT_DISPATCH ? arguments[0].pdispVal : nullptr;
}

}  // namespace

std::map<std::u16string, FakeDispatch::Body> StoreAnswers(const ManagerDescription& manager,
                                                          std::shared_ptr<StoreSession> session) {
    std::map<std::u16string, FakeDispatch::Body> answers;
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
    for (const OperationDescription& operation : manager.operations) {
        const ClassDescription* result = nullptr;
        for (const ClassDescription& described : manager.classes) {
            if (described.id == operation.returnClass) {
                result = &described;
            }
        }
        if (result == nullptr) {
            continue;
        }
        if (!operation.language.empty()) {
            answers[operation.name] = [session, operation,
                                       result = *result](std::span<const VARIANT> arguments) {
                com::Ptr<IDispatch> made = session->NewObject(result.id);
                BusinessObject* object = AsBusinessObject(made.Get());
                std::size_t at = 0;
                for (const OperandDescription& operand : operation.operands) {
                    if (operand.scope == u"Out" || at >= arguments.size()) {
                        continue;
                    }
                    const MemberDescription* member = FindMember(result, operand.name);
                    com::Variant converted;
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
        const bool changes = std::any_of(
            operation.operands.begin(), operation.operands.end(),
            [](const OperandDescription& operand) { return operand.name == u"SubscriptionID"; });
        if (changes) {
            // The store keeps no history: a subscription sees no change.
            answers[operation.name] = [](std::span<const VARIANT>) {
                return com::Variant(NewEnumeration({}).Get());
            };
            continue;
        }
        answers[operation.name] = [session, operation,
                                   result = *result](std::span<const VARIANT> arguments) {
            std::vector<com::Ptr<IDispatch>> found =
                session->Find(result.id, CriteriaOf(operation, result, arguments));
            if (IsList(operation)) {
                return com::Variant(NewEnumeration(std::move(found)).Get());
            }
            return com::Variant(found.empty() ? nullptr : found.front().Get());
        };
    }
    return answers;
}

}  // namespace tivano

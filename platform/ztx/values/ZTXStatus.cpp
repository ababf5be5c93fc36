/*
 * Gathers the conditions of an operation in a counted body that copies of a status share. The
 * readers take a null body as success and rely on any other body holding at least one condition.
 * The constructor keeps that rule by adding its condition as soon as Writable() has made the body.
 * Code that edits conditions must get them through Writable(), or the change would show in other
 * statuses.
 */
#include "ZTXStatus.h"

#include <algorithm>

#include "ZTXMessage.h"

const ZTXData* ZTXStatus::Condition::FindContext(const ZTXString& name) const {
    for (const Context& context : contexts) {
        if (context.name == name) {
            return &context.value;
        }
    }
    return nullptr;
}

ZTXStatus::Internal::~Internal() = default;

ZTXStatus::ZTXStatus(ZTX::StatusType type, LONG code) : ZTXStatus(type, code, nullptr, 0, {}) {}

ZTXStatus::ZTXStatus(ZTX::StatusType type, LONG code, const char16_t* file, unsigned line,
                     ZTXString text) {
    // The body must stay null here, because IsSuccess() tests nothing else.
    if (type == ZTX::kSuccess) {
        return;
    }
    Condition condition;
    condition.type = type;
    condition.code = code;
    condition.file = file != nullptr ? ZTXString(file) : ZTXString();
    condition.line = line;
    condition.text = std::move(text);
    Writable().conditions.push_back(std::move(condition));
}

// The maximum works because the StatusType values rise with gravity: conditions of kWarning (1)
// and kError (2) give kError.
ZTX::StatusType ZTXStatus::GetSeverity() const {
    ZTX::StatusType severity = ZTX::kSuccess;
    if (body_) {
        for (const Condition& condition : body_->conditions) {
            severity = std::max(severity, condition.type);
        }
    }
    return severity;
}

LONG ZTXStatus::GetCode() const {
    return body_ ? body_->conditions.front().code : 0;
}

unsigned ZTXStatus::GetNbStatus() const {
    return body_ ? static_cast<unsigned>(body_->conditions.size()) : 0;
}

// Success has no valid index, so the status must hold a condition; at() throws std::out_of_range
// for an index past the last one.
const ZTXStatus::Condition& ZTXStatus::GetVal(unsigned index) const {
    return body_->conditions.at(index);
}

bool ZTXStatus::Is(LONG code) const {
    if (!body_) {
        return false;
    }
    return std::any_of(body_->conditions.begin(), body_->conditions.end(),
                       [code](const Condition& condition) { return condition.code == code; });
}

const ZTXData* ZTXStatus::GetContext(const ZTXString& name) const {
    if (body_) {
        for (const Condition& condition : body_->conditions) {
            if (const ZTXData* value = condition.FindContext(name)) {
                return value;
            }
        }
    }
    return nullptr;
}

// Order is kept: the conditions of `other` follow those already here. Adding a status of two
// conditions to itself gives four.
ZTXStatus& ZTXStatus::Add(const ZTXStatus& other) {
    if (other.IsSuccess()) {
        return *this;
    }
    if (IsSuccess()) {
        // Sharing the body is enough, since a later change to either status copies it first.
        body_ = other.body_;
        return *this;
    }
    // A copy first: `other` may share this status's body.
    const std::vector<Condition> added = other.body_->conditions;
    std::vector<Condition>& conditions = Writable().conditions;
    conditions.insert(conditions.end(), added.begin(), added.end());
    return *this;
}

ZTXStatus& ZTXStatus::SetContext(const ZTXString& name, const ZTXData& value) {
    if (IsSuccess()) {
        return *this;
    }
    Condition& last = Writable().conditions.back();
    for (Context& context : last.contexts) {
        if (context.name == name) {
            context.value = value;
            return *this;
        }
    }
    last.contexts.push_back({name, value});
    return *this;
}

// The exception has the static type ZTXStatus, so a ZTXErrorCondition thrown this way is caught as
// a ZTXStatus, not as its own class.
void ZTXStatus::Throw() const {
    throw *this;
}

// A count of 1 means that this handle is the only holder and may edit in place. Otherwise the
// conditions are copied and body_ moves to the copy, while the other holders keep the old body.
ZTXStatus::Internal& ZTXStatus::Writable() {
    if (!body_) {
        body_ = new Internal();
    } else if (body_->GetRefCount() > 1) {
        Internal* copy = new Internal();
        copy->conditions = body_->conditions;
        body_ = copy;
    }
    return *body_;
}

ZTXErrorCondition::ZTXErrorCondition(ZTX::StatusType type, LONG code, const char16_t* file,
                                     unsigned line, const ZTXString& text)
    : ZTXStatus(type, code, file, line, text) {}

ZTXErrorCondition::ZTXErrorCondition(ZTX::StatusType type, LONG code, const char16_t* file,
                                     unsigned line, const ZTXString& text,
                                     std::span<const ZTXString> arguments)
    : ZTXStatus(type, code, file, line, ZTXMessage::Format(text, arguments)) {}

/*
 * Keeps registered statements and custom handlers under one mutex and answers lookups from them.
 * Find normalises the text, tries the exact texts and then the patterns, and hands out a shared
 * pointer to an immutable statement, which Run then answers with its fixed reply or its handler.
 * Because results are shared or returned by value, a caller can go on using them after a later
 * Register or Clear. Patterns are compiled and matched outside the mutex, which covers little more
 * than the container accesses.
 */
#include "ScriptedEngine.h"

#include <exception>
#include <stdexcept>
#include <unordered_map>

#include "StandinErrors.h"
#include "StatementText.h"
#include "TextPattern.h"

namespace standin {

// Never changed once registered, so Find can use entries without the lock even if Clear drops them
// from the list meanwhile.
struct ScriptedEngine::Pattern {
    std::unique_ptr<const TextPattern> expression;
    std::shared_ptr<const Statement> statement;
};

void ScriptedEngine::Register(const KCString& text, Statement statement) {
    auto shared = std::make_shared<const Statement>(std::move(statement));
    std::lock_guard<std::mutex> guard(mutex_);
    texts_.insert_or_assign(NormaliseStatement(text), std::move(shared));
}

// Compiles before touching the list, so a throw leaves the registrations as they were. Nothing is
// replaced here: of two equal patterns the earlier one keeps answering.
void ScriptedEngine::RegisterPattern(const std::string& pattern, Statement statement) {
    std::string why;
    std::unique_ptr<const TextPattern> expression = TextPattern::Compile(pattern, &why);
    if (expression == nullptr) {
        throw std::invalid_argument("the pattern does not compile: " + why);
    }
    auto entry = std::make_shared<const Pattern>(
        Pattern{std::move(expression), std::make_shared<const Statement>(std::move(statement))});
    std::lock_guard<std::mutex> guard(mutex_);
    patterns_.push_back(std::move(entry));
}

void ScriptedEngine::RegisterCustom(const KCString& name, CustomHandler handler) {
    std::lock_guard<std::mutex> guard(mutex_);
    custom_.insert_or_assign(name, std::move(handler));
}

void ScriptedEngine::Clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    texts_.clear();
    patterns_.clear();
    custom_.clear();
}

std::shared_ptr<const Statement> ScriptedEngine::Find(const KCString& text) const {
    const KCString normalised = NormaliseStatement(text);
    std::vector<std::shared_ptr<const Pattern>> patterns;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (auto found = texts_.find(normalised); found != texts_.end()) {
            return found->second;
        }
        // Copies the pointers, not the compiled expressions.
        patterns = patterns_;
    }
    // Matched outside the lock: a text of a whole frame takes its time, and
    // the other connections look up meanwhile.
    for (const auto& pattern : patterns) {
        if (pattern->expression->MatchesWhole(normalised.view())) {
            return pattern->statement;
        }
    }
    return nullptr;
}

bool ScriptedEngine::CheckPattern(const std::string& pattern, std::string* why) {
    return TextPattern::Compile(pattern, why) != nullptr;
}

// Returns the handler by value, so the lock is released before the caller runs it.
ScriptedEngine::CustomHandler ScriptedEngine::FindCustom(const KCString& name) const {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = custom_.find(name);
    return found == custom_.end() ? CustomHandler() : found->second;
}

std::vector<ParamDef> ScriptedEngine::ParamDefs(const KCString& text, const Statement& statement) {
    // The first kind given a name counts; looked up by name, so that a
    // text of thousands of parameters costs no more than it is long.
    std::unordered_map<std::u16string_view, SQLValueI::Kind> kinds;
    for (const auto& [named, namedKind] : statement.paramKinds) {
        // emplace leaves an existing entry alone, which is what makes the first kind count. With a
        // given as INT and again as BOOL, a text declaring a and b yields a INT and b UNDEFINED.
        kinds.emplace(named.view(), namedKind);
    }
    std::vector<ParamDef> defs;
    for (KCString& name : ParameterNames(text)) {
        const auto found = kinds.find(name.view());
        const SQLValueI::Kind kind = found != kinds.end() ? found->second : SQLValueI::UNDEFINED;
        // The name is moved only after the lookup, which used a view of it.
        defs.push_back(ParamDef{std::move(name), kind});
    }
    return defs;
}

namespace {

Reply FailedHandler(const KCString& why) {
    Reply reply;
    reply.error = MakeError(kErrorHandlerFailed, u"The statement's handler failed" + why);
    return reply;
}

}  // namespace

// Holds no engine lock while the handler runs, so a handler may itself register statements. No
// exception of a handler reaches the caller: each becomes a reply with kErrorHandlerFailed, with
// the text of what() when there is one.
Reply ScriptedEngine::Run(const Statement& statement, const Call& call) {
    if (!statement.handler) {
        return statement.reply;
    }
    try {
        return statement.handler(call);
    } catch (const std::exception& failure) {
        return FailedHandler(u": " + KCString::FromUTF8(failure.what()));
    } catch (...) {
        return FailedHandler(u".");
    }
}

}  // namespace standin

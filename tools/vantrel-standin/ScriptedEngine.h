// ScriptedEngine: answers statements from what a test or a script file
// registered.  A statement is found by its exact text (both sides normalised
// as NormaliseStatement says) or by a pattern; a text that nothing matches is
// not answered here: the next engine answers it, or the protocol core refuses
// it with an error naming it.
//
// Thread-safe: tests register while connection threads look up.
#ifndef TOOLS_VANTREL_STANDIN_SCRIPTEDENGINE_H_
#define TOOLS_VANTREL_STANDIN_SCRIPTEDENGINE_H_

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "KCString.h"
#include "StandinTypes.h"
#include "StatementEngine.h"

namespace standin {

struct ParamDef {
    KCString name;
    SQLValueI::Kind kind;
};

class ScriptedEngine : public StatementEngine {
  public:
    // A later registration of the same text replaces an earlier one.
    void Register(const KCString& text, Statement statement);
    // `pattern` is a regular expression (TextPattern.h), in UTF-8, that must
    // match all of the normalised text.  Patterns are tried after the exact
    // texts, in the order registered.  Throws std::invalid_argument when the
    // pattern does not compile.
    void RegisterPattern(const std::string& pattern, Statement statement);
    void RegisterCustom(const KCString& name, CustomHandler handler);
    // Forgets every registration.
    void Clear();

    // Whether `pattern` compiles; when not, *why says what is wrong.
    static bool CheckPattern(const std::string& pattern, std::string* why);

    // Null when nothing is registered for the text.
    std::shared_ptr<const Statement> Find(const KCString& text) const;
    // Empty when no handler is registered under the name.
    CustomHandler FindCustom(const KCString& name) const;

    // The same for a session: registrations answer every session alike.
    std::shared_ptr<const Statement> Find(const KCString& text,
                                          const SessionInfo& /*session*/) override {
        return Find(text);
    }
    CustomHandler FindCustom(const KCString& name, const SessionInfo& /*session*/) override {
        return FindCustom(name);
    }

    // The parameters that `text` declares, with the kinds that `statement`
    // gives them.
    static std::vector<ParamDef> ParamDefs(const KCString& text, const Statement& statement);
    // The statement's reply to `call`; a handler that throws is answered with
    // an error that says so.
    static Reply Run(const Statement& statement, const Call& call);

  private:
    struct Pattern;

    mutable std::mutex mutex_;
    std::map<KCString, std::shared_ptr<const Statement>, KCStringCompare<KCString::kExact>> texts_;
    std::vector<std::shared_ptr<const Pattern>> patterns_;
    std::map<KCString, CustomHandler, KCStringCompare<KCString::kExact>> custom_;
};

}  // namespace standin

#endif  // TOOLS_VANTREL_STANDIN_SCRIPTEDENGINE_H_

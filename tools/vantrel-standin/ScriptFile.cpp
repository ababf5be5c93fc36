/*
 * Turns a script of one directive per line into server options and a list of statements, and
 * registers those with an engine. A "statement" or "pattern" line opens a block, the lines after
 * it fill the newest entry, and "end" closes it; outside a block a line is a server directive. A
 * method that fails leaves its reason in mistake_ and returns false, which Parse turns into a
 * message with the line number. Cases begun by "when" gather in cases_ until "end" makes them a
 * handler.
 */
#include "ScriptFile.h"

#include <fstream>
#include <memory>
#include <utility>

#include "GeneratedRows.h"
#include "ScriptWords.h"

namespace standin {

namespace {

class ScriptParser {
  public:
    // Good for one call, since the result is moved out of script_ and the block state is not
    // reset; ParseScript builds a new parser each time. `error` may be null.
    std::optional<Script> Parse(std::istream& in, std::string* error) {
        int number = 0;
        if (!ReadDirectives(in, number, [this](const std::string& keyword, LineReader& reader) {
                return Directive(keyword, reader);
            })) {
            return Failed(error, number);
        }
        if (inBlock_) {
            mistake_ = "the last statement has no \"end\"";
            return Failed(error, number);
        }
        return std::move(script_);
    }

  private:
    std::optional<Script> Failed(std::string* error, int line) {
        if (error != nullptr) {
            *error = "line " + std::to_string(line) + ": " + mistake_;
        }
        return std::nullopt;
    }

    // The result is false in every case, so a check can be written as `condition || Mistake(...)`.
    bool Mistake(std::string what) {
        mistake_ = std::move(what);
        return false;
    }

    bool Directive(const std::string& keyword, LineReader& reader) {
        // Tested before inBlock_, so that a block left open is reported by Begin as a missing
        // "end" and not as an unknown directive.
        if (keyword == "statement" || keyword == "pattern") {
            return Begin(keyword == "pattern", reader);
        }
        if (!inBlock_) {
            return ServerDirective(keyword, reader);
        }
        // The open block is the last entry, because Begin appends and refuses to nest. The
        // reference is taken afresh for each line, as a later append may move the entries.
        Statement& statement = script_.entries.back().statement;
        if (keyword == "end") {
            End(statement);
            return true;
        }
        if (keyword == "when") {
            return When(statement, reader);
        }
        // Reply lines before the first "when" fill the statement's own reply, later ones the
        // newest case. With "affected 1", "when ID 7", "affected 5", an execution with ID 7
        // reports 5 and others report 1.
        Reply& reply = cases_.empty() ? statement.reply : cases_.back().reply;
        if (keyword == "param") {
            return Param(statement, reader);
        }
        if (keyword == "column") {
            return AddColumn(statement, reader);
        }
        if (keyword == "row") {
            return AddRow(statement, reply, reader);
        }
        if (keyword == "generate") {
            return Generate(statement, reader);
        }
        if (keyword == "affected") {
            std::string count;
            return (reader.Word(count) && ParseNumber(count, reply.rowsAffected)) ||
                   Mistake("\"affected\" wants a count");
        }
        if (keyword == "error") {
            return ReadError(reader, reply.error);
        }
        if (keyword == "prepare-error") {
            return ReadError(reader, statement.prepareError);
        }
        if (keyword == "nested") {
            if (!reply.error.IsSet()) {
                return Mistake("\"nested\" follows an \"error\"");
            }
            reply.error.nested.emplace_back();
            // The last argument admits a code of 0 with nothing after it, so "nested 0" is
            // accepted where "error 0" is a mistake.
            return ReadError(reader, reply.error.nested.back(), true);
        }
        if (keyword == "notify") {
            return AddNotification(reply, reader);
        }
        return Mistake("unknown directive \"" + keyword + "\" in a statement");
    }

    bool ServerDirective(const std::string& keyword, LineReader& reader) {
        // The qualified name reaches the namespace's function; without it the call would resolve
        // to this method. That function is given mistake_ to fill, so kMistake needs no text here.
        switch (standin::ServerDirective(keyword, reader, script_.options, &mistake_)) {
            case DirectiveResult::kDone:
                return true;
            case DirectiveResult::kMistake:
                return false;
            case DirectiveResult::kNotMine:
                break;
        }
        return Mistake("unknown directive \"" + keyword + "\"");
    }

    bool Begin(bool pattern, LineReader& reader) {
        if (inBlock_) {
            return Mistake("the statement before has no \"end\"");
        }
        const std::string text = reader.Rest();
        if (text.empty()) {
            return Mistake("a statement wants its text");
        }
        std::string why;
        // Checked while reading, so that a bad pattern is reported with its line and not first met
        // at registration.
        if (pattern && !ScriptedEngine::CheckPattern(text, &why)) {
            return Mistake("the pattern does not compile: " + why);
        }
        script_.entries.push_back(ScriptEntry{pattern, KCString::FromUTF8(text), {}});
        inBlock_ = true;
        return true;
    }

    bool Kind(const std::string& name, SQLValueI::Kind& kind) {
        const std::optional<SQLValueI::Kind> named = KindNamed(name);
        if (!named) {
            return Mistake("unknown kind \"" + name + "\"");
        }
        kind = *named;
        return true;
    }

    bool Param(Statement& statement, LineReader& reader) {
        std::string name;
        std::string kindName;
        SQLValueI::Kind kind = SQLValueI::UNDEFINED;
        if (!reader.Word(name) || !reader.Word(kindName)) {
            return Mistake("\"param\" wants a name and a kind");
        }
        if (!Kind(kindName, kind)) {
            return false;
        }
        statement.paramKinds.emplace_back(KCString::FromUTF8(name), kind);
        return true;
    }

    bool AddColumn(Statement& statement, LineReader& reader) {
        // AddRow reads each value by the kind of the column at its position, so a column added
        // later would leave the earlier rows one value short.
        if (!statement.reply.rows.empty() || statement.generated) {
            return Mistake("columns come before rows");
        }
        // Rows inside a "when" go to the case's reply, which the check above does not look at.
        if (!cases_.empty()) {
            return Mistake("columns come before \"when\"");
        }
        std::string name;
        std::string kindName;
        Column column;
        if (!reader.Word(name) || !reader.Word(kindName)) {
            return Mistake("\"column\" wants a name and a kind");
        }
        if (!Kind(kindName, column.kind)) {
            return false;
        }
        column.name = KCString::FromUTF8(name);
        std::string flag;
        while (reader.Word(flag)) {
            const std::optional<int> bit = ColumnFlagNamed(flag);
            if (!bit) {
                return Mistake("unknown column flag \"" + flag + "\"");
            }
            // Flags add up, so a column may name several in any order.
            column.flags |= *bit;
        }
        statement.columns.push_back(std::move(column));
        return true;
    }

    bool Value(SQLValueI::Kind kind, const std::string& word, bool quoted, SQLValue& value) {
        return ValueFromWord(kind, word, quoted, value) ||
               Mistake("\"" + word + "\" is not a value of kind " + std::string(KindName(kind)));
    }

    bool AddRow(const Statement& statement, Reply& reply, LineReader& reader) {
        if (statement.generated) {
            return Mistake("a statement has rows or generated rows, not both");
        }
        Row row;
        std::string word;
        bool quoted = false;
        // The size is tested first, so a surplus word stays unread for AtEnd to find. With two
        // columns, "row 1 2 3" stops after 2 and fails there, while "row 1" fails on the size.
        while (row.size() < statement.columns.size() && reader.Word(word, quoted)) {
            SQLValue value;
            if (!Value(statement.columns[row.size()].kind, word, quoted, value)) {
                return false;
            }
            row.push_back(std::move(value));
        }
        if (row.size() != statement.columns.size() || !reader.AtEnd()) {
            return Mistake("a row wants one value for each of its " +
                           std::to_string(statement.columns.size()) + " columns");
        }
        reply.rows.push_back(std::move(row));
        return true;
    }

    bool Generate(Statement& statement, LineReader& reader) {
        std::string word;
        DWORD count = 0;
        if (!reader.Word(word) || !ParseNumber(word, count) || !reader.AtEnd()) {
            return Mistake("\"generate\" wants a count of rows");
        }
        // Generated rows belong to the whole statement and not to one reply, so they exclude cases
        // as well as written rows. When refuses the opposite order.
        if (!statement.reply.rows.empty() || statement.generated || !cases_.empty()) {
            return Mistake("a statement has rows or generated rows, not both");
        }
        std::string why;
        // The rows are made from the columns read so far, which is why AddColumn refuses more of
        // them afterwards. A null result is the failure, explained in `why`.
        statement.generated = GeneratedRows::Make(statement.columns, count, &why);
        return statement.generated != nullptr || Mistake(why);
    }

    // Reads a code, a severity from 0 to 2 and the rest of the line as text, which may be empty.
    // "error 50 1 no such row" gives code 50, severity 1 and "no such row"; a severity of 3 is a
    // mistake. Code 0 passes only with `mayBeEmpty` and an otherwise empty line, and then severity
    // and text keep their defaults.
    bool ReadError(LineReader& reader, Error& error, bool mayBeEmpty = false) {
        std::string code;
        if (!reader.Word(code) || !ParseNumber(code, error.code)) {
            return Mistake("an error wants a code, a severity and a text");
        }
        if (error.code == 0 && mayBeEmpty && reader.AtEnd()) {
            return true;
        }
        std::string severity;
        if (error.code == 0 || !reader.Word(severity) || !ParseNumber(severity, error.severity) ||
            error.severity < 0 || error.severity > 2) {
            return Mistake("an error wants a code other than 0, a severity 0 to 2 and a text");
        }
        error.text = KCString::FromUTF8(reader.Rest());
        return true;
    }

    bool AddNotification(Reply& reply, LineReader& reader) {
        Notification notification;
        std::string word;
        bool quoted = false;
        if (!reader.Word(word) || !ParseNumber(word, notification.id)) {
            return Mistake("\"notify\" wants an id and values written KIND:value");
        }
        while (reader.Word(word, quoted)) {
            // The first colon separates kind from value, so the value may contain colons itself:
            // KIND:a:b gives the value "a:b". `quoted` describes the whole word and is passed on
            // with the part behind the colon. An id without values is accepted.
            const std::size_t colon = word.find(':');
            SQLValueI::Kind kind = SQLValueI::UNDEFINED;
            if (colon == std::string::npos) {
                return Mistake("a notification's value is written KIND:value");
            }
            SQLValue value;
            if (!Kind(word.substr(0, colon), kind) ||
                !Value(kind, word.substr(colon + 1), quoted, value)) {
                return false;
            }
            notification.values.push_back(std::move(value));
        }
        reply.notifications.push_back(std::move(notification));
        return true;
    }

    // "when NAME VALUE": the lines up to the next "when" or "end" make the
    // reply to executions whose parameter NAME reads VALUE.
    bool When(const Statement& statement, LineReader& reader) {
        if (statement.generated) {
            return Mistake("a statement with generated rows has one reply");
        }
        std::string name;
        std::string value;
        if (!reader.Word(name) || !reader.Word(value) || !reader.AtEnd()) {
            return Mistake("\"when\" wants a parameter's name and a value");
        }
        // A case starts from an empty reply, not from a copy of the statement's own, so rows or
        // notifications wanted in both must be written in both. Its rows still follow the
        // statement's columns.
        cases_.push_back(Case{KCString::FromUTF8(name), KCString::FromUTF8(value), {}});
        return true;
    }

    // Closes the statement; its cases become a handler that answers the
    // first case whose parameter matches, else the reply before them.
    void End(Statement& statement) {
        inBlock_ = false;
        if (cases_.empty()) {
            return;
        }
        // Shared and const, so that copies of the handler use one list of cases instead of each
        // copying the replies.
        auto cases = std::make_shared<const std::vector<Case>>(std::move(cases_));
        // A moved-from vector has no promised content; clearing it makes sure that the next
        // statement starts without cases.
        cases_.clear();
        // `otherwise` is a copy taken at "end", when the statement's own reply is complete.
        statement.handler = [cases, otherwise = statement.reply](const Call& call) {
            // The order of the cases decides, not that of the parameters. With "when A 1" before
            // "when B 2", a call with B=2 and A=1 gets the reply of A. Names are compared without
            // regard to case, values by their text form.
            for (const Case& c : *cases) {
                for (const BoundParam& param : call.params) {
                    if (param.name.Compare(c.param, KCString::kNoCase) == 0 &&
                        param.value.AsString(nullptr) == c.value) {
                        return c.reply;
                    }
                }
            }
            return otherwise;
        };
    }

    struct Case {
        KCString param;
        KCString value;
        Reply reply;
    };

    Script script_;
    // True from a "statement" or "pattern" line until its "end"; while it holds, script_.entries
    // is not empty.
    bool inBlock_ = false;
    // The cases of the statement being read.
    std::vector<Case> cases_;
    std::string mistake_;
};

}  // namespace

// Hands the entries over in script order. A pattern goes back to UTF-8, the form in which Begin
// checked it. The script keeps its entries, so it can be registered with more than one engine.
void Script::RegisterWith(ScriptedEngine& engine) const {
    for (const ScriptEntry& entry : entries) {
        if (entry.pattern) {
            engine.RegisterPattern(entry.text.AsUTF8(), entry.statement);
        } else {
            engine.Register(entry.text, entry.statement);
        }
    }
}

std::optional<Script> ParseScript(std::istream& in, std::string* error) {
    return ScriptParser().Parse(in, error);
}

std::optional<Script> LoadScript(const std::string& path, std::string* error) {
    std::ifstream in(path);
    // Failing to open is told apart from a mistake in the script by its message, which names the
    // path and has no line number.
    if (!in) {
        if (error != nullptr) {
            *error = "cannot open " + path;
        }
        return std::nullopt;
    }
    return ParseScript(in, error);
}

}  // namespace standin

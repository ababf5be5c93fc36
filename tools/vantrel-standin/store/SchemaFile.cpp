/*
 * Reads a schema written as lines of text and builds a Schema from it. A dispatcher hands a
 * directive to the method for the open block, or to the top-level ones, and a small settings
 * reader takes the optional words that end a line. Types are looked up while lines are read, so
 * they must come before their use; class parents, link ends and object rows wait for a closing
 * pass, when the hierarchy is known. A mistake is kept as text in the parser, and the caller then
 * gets a null pointer and that text instead of a schema.
 */
#include "SchemaFile.h"

#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <utility>

#include "Cell.h"
#include "ScriptWords.h"
#include "StoreFailure.h"
#include "StoreServices.h"

namespace standin::store {

namespace {

KCString Text(const std::string& word) {
    return KCString::FromUTF8(word);
}

// "name", "name:desc", "name:skip", "name:desc:skip".
bool ReadIndexField(const std::string& word, IndexField& field) {
    // Splits at the first colon and then strips one suffix at a time from the front of what is
    // left. For "city:desc:skip" the rest goes from ":desc:skip" to ":skip" to nothing, so both
    // marks are set. "city:" and "city:descending" fail, because ":" and "ending" match no suffix.
    // On false the field may be half filled, so callers must drop it.
    std::string rest = word;
    const std::size_t colon = rest.find(':');
    field.name = Text(rest.substr(0, colon));
    if (colon == std::string::npos) {
        // Without a colon, the substr above took the whole word as the name, and the field keeps
        // its default order and skip mark.
        return !field.name.empty();
    }
    rest = rest.substr(colon);
    while (!rest.empty()) {
        if (rest.rfind(":desc", 0) == 0) {
            field.ascending = false;
            rest = rest.substr(5);
        } else if (rest.rfind(":skip", 0) == 0) {
            field.skip = true;
            rest = rest.substr(5);
        } else {
            return false;
        }
    }
    // A word such as ":desc" has valid suffixes but no name, and is refused here.
    return !field.name.empty();
}

// The settings that follow a directive's first words: words that set a
// flag, and words followed by a number or a text.  A word that is none of
// them is a mistake, unless the directive reads the rest of its words
// itself: from the first such word on (Rest), or after a word of its own
// (Others).
class Settings {
  public:
    using Reader = std::function<bool(const std::string& word, LineReader& reader)>;

    // The word passed here appears only in messages, as in "unknown index setting". The object
    // keeps pointers and references to the caller's variables, so these must live until Read
    // returns; the callers here build it and call Read in one expression.
    explicit Settings(const char* what) : what_(what) {}

    Settings& Flag(const char* word, bool& target) {
        flags_.emplace_back(word, &target);
        return *this;
    }
    Settings& Number(const char* word, LONG& target) {
        numbers_.emplace_back(word, &target);
        return *this;
    }
    Settings& Text(const char* word, KCString& target) {
        // The plain call to Text used elsewhere is not possible here: inside this class the name
        // means these member functions, which hide the one of the namespace.
        texts_.emplace_back(
            word, [&target](const std::string& value) { target = KCString::FromUTF8(value); });
        return *this;
    }
    // With an optional target the caller can tell a word that was not given from one given with an
    // empty value; the plain overload leaves both looking the same.
    Settings& Text(const char* word, std::optional<KCString>& target) {
        texts_.emplace_back(
            word, [&target](const std::string& value) { target = KCString::FromUTF8(value); });
        return *this;
    }
    // Rest and Others share the one reader, and what tells them apart in Read is whether a
    // starting word is set. A reader that returns false must describe the mistake itself, since
    // Read adds no text of its own then.
    Settings& Rest(Reader rest) {
        rest_ = std::move(rest);
        return *this;
    }
    Settings& Others(const char* word, Reader others) {
        othersWord_ = word;
        rest_ = std::move(others);
        return *this;
    }

    // Reads the rest of the line; a mistake is described in `mistake`.
    bool Read(LineReader& reader, std::string& mistake) const {
        std::string word;
        bool rest = false;
        while (reader.Word(word)) {
            // The starting word is tested before the settings and is itself dropped: in "needs net
            // log" the reader sees just "net" and "log". Once the rest has begun, the same word
            // again is an ordinary word for the reader.
            if (!rest && !othersWord_.empty() && word == othersWord_) {
                rest = true;
                continue;
            }
            if (!rest) {
                const Found found = Setting(word, reader, mistake);
                if (found == Found::kMistake) {
                    return false;
                }
                if (found == Found::kSet) {
                    continue;
                }
                // A word that is no setting is a mistake in two cases: there is no reader, or the
                // reader has a starting word that has not come yet. Otherwise this very word is
                // the first one for the reader, so it must fall through to the call below.
                if (!rest_ || !othersWord_.empty()) {
                    mistake = "unknown " + what_ + " setting \"" + word + "\"";
                    return false;
                }
                // There is no way back from here. In "index byName unique city primary", the word
                // "city" starts the fields, so "primary" is then read as a field name and not as
                // the flag. Settings must stand before the fields.
                rest = true;
            }
            if (!rest_(word, reader)) {
                return false;
            }
        }
        return true;
    }

  private:
    // Three outcomes are needed because an unknown word is not yet a mistake: Read decides that,
    // depending on whether a reader takes over.
    enum class Found { kSet, kNone, kMistake };

    // Looks the word up among flags, then numbers, then texts; the first match wins. A number or
    // text also uses up the next word of the line, whatever it is: "default required" stores the
    // text "required" and does not set the flag.
    Found Setting(const std::string& word, LineReader& reader, std::string& mistake) const {
        for (const auto& [name, target] : flags_) {
            if (word == name) {
                *target = true;
                return Found::kSet;
            }
        }
        std::string value;
        for (const auto& [name, target] : numbers_) {
            if (word == name) {
                // Two failures share one message: the line ends after the setting's word, or the
                // next word does not parse as a number.
                if (reader.Word(value) && ParseNumber(value, *target)) {
                    return Found::kSet;
                }
                mistake = "\"" + word + "\" wants a number";
                return Found::kMistake;
            }
        }
        for (const auto& [name, store] : texts_) {
            if (word == name) {
                if (reader.Word(value)) {
                    store(value);
                    return Found::kSet;
                }
                mistake = "\"" + word + "\" wants a value";
                return Found::kMistake;
            }
        }
        return Found::kNone;
    }

    const std::string what_;
    // The lists hold pointers to the caller's variables, and so Read can be const and still write
    // through them.
    std::vector<std::pair<std::string, bool*>> flags_;
    std::vector<std::pair<std::string, LONG*>> numbers_;
    std::vector<std::pair<std::string, std::function<void(const std::string&)>>> texts_;
    std::string othersWord_;
    Reader rest_;
};

// Holds the state of one parse: the schema being built, the open block, and what must wait for the
// closing pass. The methods that handle a line return false after leaving a text in mistake_,
// which Parse turns into the caller's error.
class SchemaParser {
  public:
    std::shared_ptr<const Schema> Parse(std::istream& in, std::string* error) {
        // line_ is handed over along with the stream, and the callback runs while it stands at the
        // directive's own line. Failed and ObjectRow both rely on that.
        if (!ReadDirectives(in, line_, [this](const std::string& keyword, LineReader& reader) {
                return Directive(keyword, reader);
            })) {
            return Failed(error);
        }
        // This comes before Finish, so that a file cut off inside a block is refused before any
        // linking is done.
        if (block_ != Block::kNone) {
            mistake_ = "the last block has no \"end\"";
            return Failed(error);
        }
        if (!Finish()) {
            return Failed(error);
        }
        // The schema is moved out, which leaves schema_ null. A parser is therefore good for one
        // call of Parse, and ParseSchema makes a new one each time.
        return std::move(schema_);
    }

  private:
    enum class Block { kNone, kClass, kService, kSignal, kObjects };

    // Turns the kept mistake into the caller's error, if one is wanted, and gives the null result.
    // While finishing_ is set the line number is left out, because line_ then no longer points at
    // the cause of the mistake.
    std::shared_ptr<const Schema> Failed(std::string* error) {
        if (error != nullptr) {
            *error =
                (finishing_ ? std::string() : "line " + std::to_string(line_) + ": ") + mistake_;
        }
        return nullptr;
    }

    // Returning false lets a caller both record a text and fail in a single expression, such as
    // "reader.AtEnd() || Mistake(...)". A later call replaces the earlier text, which is how
    // TypeLine puts its broader message over the one from Number.
    bool Mistake(std::string what) {
        mistake_ = std::move(what);
        return false;
    }

    bool Directive(const std::string& keyword, LineReader& reader) {
        // "end" is tested before the block is looked at, so no block can have a directive or a row
        // that begins with that word. Blocks do not nest: a "class" line inside a class goes to
        // ClassLine, which refuses it.
        if (keyword == "end") {
            if (block_ == Block::kNone) {
                return Mistake("\"end\" outside a block");
            }
            block_ = Block::kNone;
            return reader.AtEnd() || Mistake("\"end\" stands alone");
        }
        switch (block_) {
            case Block::kClass:
                return ClassLine(keyword, reader);
            case Block::kService:
                return ServiceLine(keyword, reader);
            case Block::kSignal:
                return SignalLine(keyword, reader);
            case Block::kObjects:
                return ObjectRow(keyword, reader);
            case Block::kNone:
                break;
        }
        return TopLevel(keyword, reader);
    }

    bool TopLevel(const std::string& keyword, LineReader& reader) {
        // The server's own directives get the first look, so a keyword claimed there does not
        // reach the tests below. On a mistake the text is already in mistake_ and must not be
        // replaced here.
        switch (ServerDirective(keyword, reader, schema_->options, &mistake_)) {
            case DirectiveResult::kDone:
                return true;
            case DirectiveResult::kMistake:
                return false;
            case DirectiveResult::kNotMine:
                break;
        }
        std::string word;
        if (keyword == "meta") {
            std::string version;
            if (!reader.Word(word) || !reader.Word(version) || !reader.AtEnd()) {
                return Mistake("\"meta\" wants a name and a version");
            }
            // A later "meta" line replaces an earlier one, while "scenario" lines add up.
            schema_->metaName = Text(word);
            schema_->metaVersion = Text(version);
            return true;
        }
        if (keyword == "scenario") {
            if (!reader.Word(word) || !reader.AtEnd()) {
                return Mistake("\"scenario\" wants a name");
            }
            schema_->scenarios.push_back(Text(word));
            return true;
        }
        if (keyword == "component") {
            return ComponentLine(reader);
        }
        if (keyword == "type") {
            return TypeLine(reader);
        }
        if (keyword == "value") {
            return ValueLine(reader);
        }
        if (keyword == "class") {
            return ClassHead(reader);
        }
        if (keyword == "service") {
            return ServiceHead(reader);
        }
        if (keyword == "signal") {
            return SignalHead(reader);
        }
        if (keyword == "objects") {
            return ObjectsHead(reader);
        }
        if (keyword == "generate") {
            return GenerateLine(reader);
        }
        return Mistake("unknown directive \"" + keyword + "\"");
    }

    // Reads one required number, with what is being read named in the message. Callers that join
    // it with further words usually replace that message with one for the whole line.
    bool Number(LineReader& reader, LONG& number, const char* what) {
        std::string word;
        return (reader.Word(word) && ParseNumber(word, number)) ||
               Mistake(std::string(what) + " wants a number");
    }

    bool ComponentLine(LineReader& reader) {
        Component component;
        std::string word;
        if (!reader.Word(word)) {
            return Mistake("\"component\" wants a name");
        }
        component.name = Text(word);
        bool stopped = false;
        // For "component db status 4 needs net log" this gives the status 4 and the two entries
        // "net" and "log". Words after "needs" are taken as names, even "stopped" or "threaded",
        // so those flags must come before it.
        const bool read = Settings("component")
                              .Number("status", component.status)
                              .Flag("stopped", stopped)
                              .Flag("threaded", component.threaded)
                              .Others("needs",
                                      [&](const std::string& name, LineReader&) {
                                          component.dependants.push_back(Text(name));
                                          return true;
                                      })
                              .Read(reader, mistake_);
        // The file names the exception, "stopped", while the component stores the opposite. A
        // component that says nothing is therefore running.
        component.run = !stopped;
        schema_->components.push_back(std::move(component));
        return read;
    }

    // type NO NAME KIND [ID] [FK] [ENUM] [MONEY]
    bool TypeLine(LineReader& reader) {
        // The type is held by a unique_ptr, so its address stays the same while the list grows.
        // Fields and arguments keep plain pointers to it, and storing types by value would leave
        // those dangling.
        auto type = std::make_unique<Type>();
        std::string name;
        std::string kind;
        if (!Number(reader, type->uniqueNo, "\"type\"") || !reader.Word(name) ||
            !reader.Word(kind)) {
            return Mistake("\"type\" wants a number, a name and a kind");
        }
        const std::optional<SQLValueI::Kind> named = KindNamed(kind);
        if (!named) {
            return Mistake("unknown kind \"" + kind + "\"");
        }
        type->name = Text(name);
        type->kind = *named;
        std::string flag;
        while (reader.Word(flag)) {
            const std::optional<int> bit = ColumnFlagNamed(flag);
            if (!bit) {
                return Mistake("unknown type flag \"" + flag + "\"");
            }
            // The flags are bits joined with "or", so their order on the line does not matter and
            // naming one twice changes nothing.
            type->flags |= *bit;
        }
        // Number and name must each be new: either one alone that is already in use makes this a
        // second type.
        if (schema_->FindType(type->uniqueNo) != nullptr || schema_->FindType(type->name)) {
            return Mistake("a second type " + name);
        }
        schema_->types.push_back(std::move(type));
        return true;
    }

    // value N TEXT: one value of the enumeration type just above.
    bool ValueLine(LineReader& reader) {
        // The value goes to the type read last, which must have the ENUM flag. Other lines may
        // come between, but a new "type" line ends the list of the type before it.
        if (schema_->types.empty() || !schema_->types.back()->Has(kColumnEnum)) {
            return Mistake("\"value\" follows an ENUM type");
        }
        EnumValue value;
        std::string text;
        if (!Number(reader, value.value, "\"value\"") || !reader.Word(text) || !reader.AtEnd()) {
            return Mistake("\"value\" wants a number and a text");
        }
        value.text = Text(text);
        schema_->types.back()->values.push_back(std::move(value));
        return true;
    }

    // Looks only at types read so far, so a type must be declared above the lines that use it. On
    // null the mistake is already recorded, and callers just fail without adding a text.
    const Type* TypeNamed(const std::string& word) {
        const Type* type = schema_->FindType(Text(word));
        if (type == nullptr) {
            Mistake("unknown type \"" + word + "\"");
        }
        return type;
    }

    // class ID NAME [: PARENT] [settings]
    bool ClassHead(LineReader& reader) {
        auto cls = std::make_unique<Class>();
        std::string word;
        if (!Number(reader, cls->id, "\"class\"") || !reader.Word(word)) {
            return Mistake("\"class\" wants an id and a name");
        }
        cls->name = Text(word);
        if (schema_->FindClass(cls->name) != nullptr || schema_->FindClass(cls->id) != nullptr) {
            return Mistake("a second class " + word + " or id " + std::to_string(cls->id));
        }
        std::optional<KCString> primary;
        KCString primarySource;
        // The parent is an ordinary text setting whose word is ":". Only its name is stored here
        // and Finish looks it up, so a parent may stand further down the file than its child.
        const bool read = Settings("class")
                              .Text(":", cls->parentName)
                              .Flag("noimport", cls->noImport)
                              .Flag("noexport", cls->noExport)
                              .Flag("private", cls->isPrivate)
                              .Flag("computed", cls->computed)
                              .Flag("virtual", cls->isVirtual)
                              .Flag("transient", cls->transient)
                              .Flag("builtin", cls->builtIn)
                              .Text("nn", cls->nnLink)
                              .Number("rootaccess", cls->rootAccess)
                              .Number("versionaccess", cls->versionAccess)
                              .Text("primary", primary)
                              .Text("from", primarySource)
                              .Read(reader, mistake_);
        if (!read) {
            return false;
        }
        cls->nn = !cls->nnLink.empty();
        // A class that names a primary index is remembered even when the name is empty; that keeps
        // Finish from giving it the parent's. The pointer put into the set stays valid after the
        // move below, because the move hands over ownership and leaves the object where it is.
        if (primary) {
            cls->primaryIndex = *primary;
            cls->primarySource = primarySource;
            hasPrimary_.insert(cls.get());
        }
        schema_->classes.push_back(std::move(cls));
        block_ = Block::kClass;
        return true;
    }

    bool ClassLine(const std::string& keyword, LineReader& reader) {
        // ClassHead has just added this class and opened the block, and no other class can be
        // added before "end", so the last one is the one meant.
        Class& cls = *schema_->classes.back();
        if (keyword == "field") {
            return FieldLine(cls, reader);
        }
        if (keyword == "index") {
            return IndexLine(cls, reader);
        }
        if (keyword == "link") {
            return LinkLine(cls, reader);
        }
        return Mistake("unknown directive \"" + keyword + "\" in a class");
    }

    // field NAME TYPE [settings]
    bool FieldLine(Class& cls, LineReader& reader) {
        Field field;
        std::string word;
        std::string type;
        if (!reader.Word(word) || !reader.Word(type)) {
            return Mistake("\"field\" wants a name and a type");
        }
        field.name = Text(word);
        // Names are compared with SameName and not with plain equality, here and for the two
        // reserved names below, so both tests follow the same rule.
        for (const Field& other : cls.fields) {
            if (SameName(other.name, field.name)) {
                return Mistake("a second field " + word + " in class " + cls.name.AsUTF8());
            }
        }
        if (SameName(field.name, u"id") || SameName(field.name, u"cls")) {
            return Mistake("id and cls are every object's own, not fields");
        }
        field.type = TypeNamed(type);
        KCString reference;
        // With an unknown type the settings are not read at all, which leaves the text from
        // TypeNamed in place as the message.
        const bool read = field.type != nullptr && Settings("field")
                                                       .Flag("required", field.required)
                                                       .Flag("private", field.isPrivate)
                                                       .Flag("computed", field.computed)
                                                       .Flag("builtin", field.builtIn)
                                                       .Flag("noimport", field.noImport)
                                                       .Flag("noexport", field.noExport)
                                                       .Number("length", field.maxLength)
                                                       .Number("rootaccess", field.rootAccess)
                                                       .Number("versionaccess", field.versionAccess)
                                                       .Text("default", field.defaultValue)
                                                       .Text("ref", reference)
                                                       .Read(reader, mistake_);
        if (!read) {
            return false;
        }
        if (!reference.empty()) {
            // "ref Person.email" gives the class "Person" and the field "email". Without a dot, as
            // in "ref Person", the field is "id".
            const std::size_t dot = reference.Find(u".");
            field.refClass = reference.Left(dot);
            field.refField = dot == KCString::npos ? KCString(u"id") : reference.Mid(dot + 1);
        }
        // The default is converted once here just to test it, and the result is thrown away; the
        // field keeps the text. An empty default counts as none and is not tested.
        SQLValue value(field.type->kind);
        if (!field.defaultValue.empty() && !value.FromString(field.defaultValue, nullptr)) {
            return Mistake("the default " + field.defaultValue.AsUTF8() + " of field " + word +
                           " is no value of its type");
        }
        cls.fields.push_back(std::move(field));
        return true;
    }

    // index NAME [primary] [unique] [computed] [extends CLASS] [FIELD[:desc]...]
    bool IndexLine(Class& cls, LineReader& reader) {
        GlobalIndex index;
        std::string word;
        if (!reader.Word(word)) {
            return Mistake("\"index\" wants a name");
        }
        index.name = Text(word);
        const bool read =
            Settings("index")
                .Flag("primary", index.primary)
                .Flag("unique", index.unique)
                .Flag("computed", index.computed)
                .Text("extends", index.extends)
                .Rest([&](const std::string& name, LineReader&) {
                    IndexField field;
                    // ReadIndexField also accepts ":skip", which has a meaning in links but not
                    // here, so it is refused separately.
                    if (!ReadIndexField(name, field) || field.skip) {
                        return Mistake("an index field is NAME or NAME:desc, not \"" + name + "\"");
                    }
                    index.fields.push_back(std::move(field));
                    return true;
                })
                .Read(reader, mistake_);
        cls.globalIndexes.push_back(std::move(index));
        return read;
    }

    // link NAME TARGET [settings] [by CLASS.FIELD | nn LINK] [FIELD[:desc][:skip]...]
    bool LinkLine(Class& cls, LineReader& reader) {
        LocalIndex link;
        std::string word;
        std::string target;
        if (!reader.Word(word) || !reader.Word(target)) {
            return Mistake("\"link\" wants a name and a target class");
        }
        link.name = Text(word);
        link.target = Text(target);
        KCString by;
        const bool read =
            Settings("link")
                .Flag("primary", link.primary)
                .Flag("unique", link.unique)
                .Flag("computed", link.computed)
                .Flag("required", link.required)
                .Text("extends", link.extends)
                .Text("by", by)
                .Text("nn", link.nnLink)
                .Rest([&](const std::string& name, LineReader&) {
                    IndexField field;
                    if (!ReadIndexField(name, field)) {
                        return Mistake("a link field is NAME[:desc][:skip], not \"" + name + "\"");
                    }
                    link.fields.push_back(std::move(field));
                    return true;
                })
                .Read(reader, mistake_);
        if (!read) {
            return false;
        }
        // "by Order.customer" means that the field "customer" of the class "Order" refers here.
        // The dot is required, unlike in a field's "ref", where a missing one stands for "id".
        // Whether the field exists is checked in CheckLinks, as that class may not have been read
        // yet.
        if (!by.empty()) {
            const std::size_t dot = by.Find(u".");
            if (dot == KCString::npos) {
                return Mistake("\"by\" wants CLASS.FIELD");
            }
            link.refClass = by.Left(dot);
            link.refField = by.Mid(dot + 1);
        }
        // "nn" carries the name of the link and also sets the nn mark. The class at the other end
        // is then the target itself, and CheckLinks looks up the link class by its name.
        if (!link.nnLink.empty()) {
            link.nn = true;
            link.refClass = link.target;
        }
        cls.links.push_back(std::move(link));
        return true;
    }

    // service NAME [private] [blocking] [returns TYPE] [rootaccess N] [versionaccess N]
    bool ServiceHead(LineReader& reader) {
        Service service;
        std::string word;
        if (!reader.Word(word)) {
            return Mistake("\"service\" wants a name");
        }
        service.name = Text(word);
        if (schema_->FindService(service.name) != nullptr) {
            return Mistake("a second service " + word);
        }
        KCString returns;
        const bool read = Settings("service")
                              .Flag("private", service.isPrivate)
                              .Flag("blocking", service.blocking)
                              .Text("returns", returns)
                              .Number("rootaccess", service.rootAccess)
                              .Number("versionaccess", service.versionAccess)
                              .Read(reader, mistake_);
        if (!read) {
            return false;
        }
        // "returns" arrives as text and is resolved after the settings are read. Without the word
        // the test stops at the first half, and an unknown type fails with the message from
        // TypeNamed.
        if (!returns.empty() && (service.returns = TypeNamed(returns.AsUTF8())) == nullptr) {
            return false;
        }
        schema_->services.push_back(std::move(service));
        block_ = Block::kService;
        return true;
    }

    // arg NAME TYPE [mandatory] [array] [class CLASS], or a line of what its
    // calls do (StoreServices.h)
    bool ServiceLine(const std::string& keyword, LineReader& reader) {
        if (keyword != "arg") {
            // Anything but "arg" describes what a call does and is read elsewhere, always for the
            // service whose block is open. It gets mistake_ to fill, so a false result can be
            // passed on as it is.
            return ReadServiceAction(keyword, reader, schema_->services.back(), mistake_);
        }
        ServiceArg arg;
        const bool read =
            ArgumentHead(reader, arg.name, arg.type) && Settings("argument")
                                                            .Flag("mandatory", arg.mandatory)
                                                            .Flag("array", arg.isArray)
                                                            .Text("class", arg.className)
                                                            .Read(reader, mistake_);
        schema_->services.back().args.push_back(std::move(arg));
        return read;
    }

    // signal NAME [private]
    bool SignalHead(LineReader& reader) {
        Signal signal;
        std::string word;
        if (!reader.Word(word)) {
            return Mistake("\"signal\" wants a name");
        }
        signal.name = Text(word);
        if (schema_->FindSignal(signal.name) != nullptr) {
            return Mistake("a second signal " + word);
        }
        bool hidden = false;
        const bool read = Settings("signal").Flag("private", hidden).Read(reader, mistake_);
        // A signal is public unless the line says "private"; the flag is read into a helper
        // variable because the stored field means the opposite.
        signal.isPublic = !hidden;
        schema_->signals.push_back(std::move(signal));
        block_ = Block::kSignal;
        return read;
    }

    // arg NAME TYPE [mandatory] [array]
    bool SignalLine(const std::string& keyword, LineReader& reader) {
        if (keyword != "arg") {
            return Mistake("unknown directive \"" + keyword + "\" in a signal");
        }
        SignalArg arg;
        const bool read =
            ArgumentHead(reader, arg.name, arg.type) && Settings("argument")
                                                            .Flag("mandatory", arg.mandatory)
                                                            .Flag("array", arg.isArray)
                                                            .Read(reader, mistake_);
        schema_->signals.back().args.push_back(std::move(arg));
        return read;
    }

    // An argument's name and type.
    bool ArgumentHead(LineReader& reader, KCString& name, const Type*& type) {
        std::string word;
        std::string typeName;
        if (!reader.Word(word) || !reader.Word(typeName)) {
            return Mistake("\"arg\" wants a name and a type");
        }
        name = Text(word);
        type = TypeNamed(typeName);
        return type != nullptr;
    }

    // objects CLASS FIELD...: rows "ID VALUE..." follow up to "end".
    bool ObjectsHead(LineReader& reader) {
        std::string word;
        if (!reader.Word(word)) {
            return Mistake("\"objects\" wants a class and its fields");
        }
        ObjectRows rows;
        // The class must already have been read, unlike a parent, which may come later. The
        // pointer kept here stays valid because classes are held by unique_ptr.
        rows.cls = schema_->FindClass(Text(word));
        if (rows.cls == nullptr) {
            return Mistake("unknown class \"" + word + "\"");
        }
        // Fields are looked up once the hierarchy is known; here they are
        // kept by name.
        pendingFields_.emplace_back();
        // The rest of the line is field names, in the order in which the rows give their values. A
        // class's fields may come from a parent not yet linked, so looking them up now could miss
        // some.
        while (reader.Word(word)) {
            pendingFields_.back().push_back(Text(word));
        }
        schema_->objects.push_back(std::move(rows));
        // One list is opened per "objects" line, even if no row follows. ReadObjects pairs names,
        // lines and objects by their position, so the three must grow together.
        pendingLines_.emplace_back();
        block_ = Block::kObjects;
        return true;
    }

    // The rows are read once the fields are known (Finish): here they are
    // kept as lines.
    bool ObjectRow(const std::string& first, LineReader& reader) {
        // The row's line number is kept with it, because by the time the values are read the input
        // has long been used up. The first word is the id and counts as unquoted, so words and
        // quoted marks share the same positions.
        PendingRow row{line_, {first}, {false}};
        std::string word;
        bool quoted = false;
        while (reader.Word(word, quoted)) {
            row.words.push_back(word);
            row.quoted.push_back(quoted);
        }
        pendingLines_.back().push_back(std::move(row));
        return true;
    }

    // generate CLASS COUNT [from ID]
    bool GenerateLine(LineReader& reader) {
        GeneratedObjects generated;
        std::string word;
        if (!reader.Word(word) || (generated.cls = schema_->FindClass(Text(word))) == nullptr) {
            return Mistake("\"generate\" wants a known class and a count");
        }
        if (!reader.Word(word) || !ParseNumber(word, generated.count)) {
            return Mistake("\"generate\" wants a known class and a count");
        }
        // The start is optional; without it firstId keeps its default. Only the class, the count
        // and the start are noted here, and no objects are made.
        if (reader.Word(word)) {
            if (word != "from" || !Number(reader, generated.firstId, "\"from\"")) {
                return Mistake("\"generate\" ends with \"from ID\"");
            }
        }
        schema_->generated.push_back(generated);
        return true;
    }

    // Links the classes and checks what refers to what.
    bool Finish() {
        // From here on mistakes concern the schema as a whole, and line_ stands at the end of the
        // input, so messages must not name it.
        finishing_ = true;
        // This runs before any linking, so that classes added here go through the same loops as
        // those from the file.
        if (!AddSystemClasses(*schema_)) {
            return Mistake("SIGInstance and SIGInstanceParam are the store's own classes");
        }
        // Parents are resolved in a loop of their own, as the later steps need the links of the
        // entire hierarchy in place.
        for (const auto& cls : schema_->classes) {
            if (!cls->parentName.empty()) {
                const Class* parent = schema_->FindClass(cls->parentName);
                if (parent == nullptr) {
                    return Mistake("class " + cls->name.AsUTF8() + " has an unknown parent " +
                                   cls->parentName.AsUTF8());
                }
                cls->parent = parent;
                // The lookup gives a const pointer, but the classes made by ClassHead are not
                // const objects and the schema has not been handed out yet, so writing to them is
                // allowed.
                const_cast<Class*>(parent)->children.push_back(cls.get());
            }
            for (Field& field : cls->fields) {
                field.owner = cls.get();
            }
        }
        for (const auto& cls : schema_->classes) {
            // A chain of parents that ends can visit each class once at most, so more steps than
            // classes means a circle. With three classes, of which A and B name each other as
            // parent, the walk A, B, A, B reaches step 4 and is refused. Without this check, later
            // walks up the parents might not end.
            int steps = 0;
            for (const Class* at = cls.get(); at != nullptr; at = at->parent) {
                if (++steps > static_cast<int>(schema_->classes.size())) {
                    return Mistake("class " + cls->name.AsUTF8() + " descends from itself");
                }
            }
        }
        // A class that names no primary index has its parent's.
        for (const Class* cls : schema_->HierarchyOrder()) {
            Class& writable = const_cast<Class&>(*cls);
            // The values are copied one level at a time, so a parent must be settled before its
            // children. If C descends from B and B from A, B must already have taken over A's
            // index when C copies from B.
            if (hasPrimary_.count(cls) == 0 && cls->parent != nullptr) {
                writable.primaryIndex = cls->parent->primaryIndex;
                writable.primarySource = cls->parent->primarySource;
            }
            if (!CheckLinks(writable)) {
                return false;
            }
        }
        return ReadObjects();
    }

    // Settles the links of one class: an extending link takes over the settings of the full one,
    // and others have their far end checked. It runs after the parents are linked and the circles
    // ruled out.
    bool CheckLinks(Class& cls) {
        for (LocalIndex& link : cls.links) {
            if (!link.extends.empty()) {
                // The full link is searched by this link's own name; the text after "extends"
                // serves here only as the mark that there is one.
                const LocalIndex* base = cls.FindLink(link.name);
                if (base == nullptr) {
                    return Mistake("link " + link.name.AsUTF8() + " of class " + cls.name.AsUTF8() +
                                   " extends no full link");
                }
                // What the link's own line said about these settings is overwritten. Its name,
                // target and fields remain its own.
                link.primary = base->primary;
                link.unique = base->unique;
                link.nn = base->nn;
                link.computed = base->computed;
                link.required = base->required;
                link.refClass = base->refClass;
                link.refField = base->refField;
                link.nnLink = base->nnLink;
                continue;
            }
            if (link.nn) {
                const Class* linkClass = schema_->FindLinkClass(link.nnLink);
                if (linkClass == nullptr) {
                    return Mistake("link " + link.name.AsUTF8() + " names no NN link class " +
                                   link.nnLink.AsUTF8());
                }
            } else if (const Class* referring = schema_->FindClass(link.refClass)) {
                if (referring->HolderOf(link.refField) == nullptr) {
                    return Mistake("link " + link.name.AsUTF8() + " names the field " +
                                   link.refField.AsUTF8() + ", which " + link.refClass.AsUTF8() +
                                   " does not have");
                }
            }
        }
        return true;
    }

    bool ReadObjects() {
        // One set serves the rows of every block, so a record id may appear once across all
        // classes and not just once within its own.
        std::set<LONG> ids;
        for (std::size_t block = 0; block < schema_->objects.size(); ++block) {
            ObjectRows& rows = schema_->objects[block];
            for (const KCString& name : pendingFields_[block]) {
                const Field* field = rows.cls->FindField(name);
                if (field == nullptr) {
                    return Mistake("class " + rows.cls->name.AsUTF8() + " has no field " +
                                   name.AsUTF8());
                }
                // The pointer leads into the class's list of fields, which must not grow after
                // this. That holds because the file has been read to its end and Finish has
                // already added the store's own classes.
                rows.fields.push_back(field);
            }
            for (const PendingRow& pending : pendingLines_[block]) {
                // These two lines make Failed name the row's own line again, although the input
                // was read to the end before.
                line_ = pending.line;
                finishing_ = false;
                ObjectRows::Row row;
                // The order matters: the id enters the set only once it has parsed and is above 0.
                // insert then reports a repeated id through its second member.
                if (!ParseNumber(pending.words[0], row.id) || row.id <= 0 ||
                    !ids.insert(row.id).second) {
                    return Mistake("a row begins with a new record id above 0, not \"" +
                                   pending.words[0] + "\"");
                }
                // With two fields a row has three words, the id and two values. The check also
                // keeps the loop below, which reads word i + 1 for field i, inside the row.
                if (pending.words.size() != rows.fields.size() + 1) {
                    return Mistake("a row wants its id and one value for each of its " +
                                   std::to_string(rows.fields.size()) + " fields");
                }
                for (std::size_t i = 0; i < rows.fields.size(); ++i) {
                    SQLValue value;
                    const SQLValueI::Kind kind = rows.fields[i]->type->kind;
                    // Whether the word stood in quotes is passed along, as the text alone no
                    // longer shows it.
                    if (!ValueFromWord(kind, pending.words[i + 1], pending.quoted[i + 1], value)) {
                        return Mistake("\"" + pending.words[i + 1] + "\" is not a value of kind " +
                                       std::string(KindName(kind)));
                    }
                    // The store's first objects hold only what a write could
                    // give them.
                    try {
                        RefuseUnfit(*rows.fields[i], value);
                    } catch (const StoreFailure& refused) {
                        return Mistake(refused.error().text.AsUTF8());
                    }
                    row.values.push_back(std::move(value));
                }
                rows.rows.push_back(std::move(row));
            }
        }
        return true;
    }

    // A row of an "objects" block as it was read, kept until its fields are known. words and
    // quoted have the same length, and position 0 is the record id.
    struct PendingRow {
        int line = 0;
        std::vector<std::string> words;
        std::vector<bool> quoted;
    };

    std::shared_ptr<Schema> schema_ = std::make_shared<Schema>();
    Block block_ = Block::kNone;
    int line_ = 0;
    bool finishing_ = false;
    // Classes whose line named a primary index, so that Finish can tell "named as empty" from "not
    // named".
    std::set<const Class*> hasPrimary_;
    // Position n here and in the list below belongs to the objects at position n in the schema.
    std::vector<std::vector<KCString>> pendingFields_;
    std::vector<std::vector<PendingRow>> pendingLines_;
    std::string mistake_;
};

}  // namespace

std::shared_ptr<const Schema> ParseSchema(std::istream& in, std::string* error) {
    // A mistake gives null and, if error is not null, its text; on success error is left as it
    // was.
    return SchemaParser().Parse(in, error);
}

std::shared_ptr<const Schema> LoadSchema(const std::string& path, std::string* error) {
    std::ifstream in(path);
    // A file that cannot be opened gives null, just as a mistake in its text does, but the message
    // has no line number. The stream closes by itself when the function returns.
    if (!in) {
        if (error != nullptr) {
            *error = "cannot open " + path;
        }
        return nullptr;
    }
    return ParseSchema(in, error);
}

}  // namespace standin::store

/*
 * Turns one sweep case into a real call of the client API and into a verdict on its answer. Call
 * looks up the failure answer and any special answer for the row, then a switch generated from the
 * row list builds an Args, whose Get makes each argument from its type, direction and name. Args
 * owns the texts, arrays and out blocks it hands out, so it has to live until the outs have been
 * read back. Answer turns the result into text, and Answers compares that text with the expected
 * one, either literally or by one of a few words such as "any".
 */
#include "SweepCalls.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <deque>
#include <map>
#include <string_view>
#include <type_traits>

#include "FailureAnswers.h"
#include "KCString.h"
#include "SweepRows.h"

namespace nxsweep {

namespace {

// A text argument's valid value: by the argument's name, unless the row
// needs another (row name, argument name).
const char16_t* ValidText(std::string_view row, std::string_view param) {
    // These entries go with each other and with In: NXBatchPrepare works on Tag here and is given
    // the field "label" there, and NXCreateChildCursor works on Order and is given "number".
    // Change a table here and the field name there has to follow.
    static const std::map<std::pair<std::string_view, std::string_view>, const char16_t*> kByRow = {
        {{"NXIsIndexUnique", "prmTableNameP"}, u"Party"},
        {{"NXIsIndexUnique", "prmIndexNameP"}, u"PartyCode"},
        {{"NXGetFieldDefaultValue", "prmFieldNameP"}, u"creditLimit"},
        {{"NXIsVirtualFieldValid", "prmFieldNameP"}, u"orders"},
        {{"NXGetVirtualFieldType", "prmFieldNameP"}, u"orders"},
        {{"NXStartTransaction", "prmTrnNameP"}, u"N"},
        {{"NXDeltaCreate", "prmDeltaNameP"}, u"D2"},
        {{"NXGetNewObject", "prmTableNameP"}, u"Tag"},
        {{"NXDestroyAll", "prmTableNameP"}, u"Tag"},
        {{"NXBatchPrepare", "prmTableNameP"}, u"Tag"},
        {{"NXDestroyAllLinks", "prmTableNameP"}, u"Order"},
        {{"NXDestroyAllLinks", "prmIndexNameP"}, u"tags"},
        {{"NXCreateChildCursor", "prmIndexNameP"}, u"orders"},
        {{"NXCreateChildCursor", "prmTableNameP"}, u"Order"},
        {{"NXBatchPrepareLinks", "prmIndexNameP"}, u"tags"},
        {{"NXGetSignalArgsInfo", "prmSignalNameP"}, u"OrderOverdue"},
    };
    static const std::map<std::string_view, const char16_t*> kByName = {
        {"prmTableNameP", u"Customer"},
        {"prmClassNameP", u"Customer"},
        {"prmBaseClassNameP", u"Party"},
        {"prmLeftTableNameP", u"Order"},
        {"prmRightTableNameP", u"Tag"},
        {"prmTableToLockP", u"Customer"},
        {"prmNewObjectType", u"Customer"},
        {"prmFieldNameP", u"name"},
        {"prmIndexNameP", u"ByName"},
        {"prmIndexFieldNameP", u"orders"},
        {"prmObj1IndexNameP", u"tags"},
        {"prmDBNameP", u"Demo"},
        {"prmTrnNameP", u"W"},
        {"prmDescriptionP", u"sweep"},
        {"prmServiceNameP", u"RecalcTotals"},
        {"prmSignalNameP", u"AuditTrail"},
        {"prmDeltaNameP", u"W"},
        {"prmOperNameP", u"CloseOrder"},
        {"prmSQLRequestP", u"SELECT name FROM Customer"},
        {"prmCondStrP", u"name = \"Ann Adler\""},
        {"prmUserNameP", u"Admin"},
        {"prmScenarioNameP", u""},
        {"prmLanguageCodeP", u"ENU"},
        {"prmNewLanguageCodeP", u"DEU"},
        {"prmSvrFileNameP", u"sweep.db"},
        {"prmSvrScriptFileNameP", u"sweep.txt"},
        {"prmSvrDBFileNameP", u"sweep.db"},
        {"prmJournalPathP", u"journal"},
        {"prmConnectNameP", u"sweep"},
        {"prmNameP", u"OrderBook"},
        {"prmVersionP", u"1.0"},
        {"prmSessionNameP", u"Admin"},
        {"prmToUserP", u"Admin"},
        {"prmScriptP", u"sweep"},
    };
    // The row's own entry has to be tried first: prmTableNameP is Party for NXIsIndexUnique, but
    // the table by name alone would give Customer.
    if (auto byRow = kByRow.find({row, param}); byRow != kByRow.end()) {
        return byRow->second;
    }
    if (auto byName = kByName.find(param); byName != kByName.end()) {
        return byName->second;
    }
    // An argument name in neither table still gets a text that is neither null nor empty, so it
    // can't pass for one of the bad text inputs.
    return u"sweep";
}

// A number argument's valid value, by its name; 0 for the others.
long ValidNumber(std::string_view row, std::string_view param) {
    // Get also reads this table for enum arguments, which is how prmOp becomes CD_EQUAL. The 1 of
    // prmFieldCount and of prmArgC matches the single element that In builds for an array; a
    // larger count would send the call past that element.
    static const std::map<std::string_view, long> kByName = {
        {"prmRecID", 1001},     {"prmObj1ID", 3000},    {"prmObj2ID", 4001},
        {"prmParentID", 1001},  {"prmRec1ID", 1001},    {"prmRec2ID", 1100},
        {"prmLeftID", 3000},    {"prmRightID", 4001},   {"prmClassID", 11},
        {"prmValueListID", 7},  {"prmValueListSeq", 1}, {"prmCheckInterval", 60},
        {"prmNewDuration", 60}, {"prmBatchSize", 10},   {"prmMsgID", 1},
        {"prmNotifMask", 1},    {"prmNativeNo", 3},     {"prmIncludeSelf", 2},
        {"prmAll", 1},          {"prmOp", CD_EQUAL},    {"prmFieldCount", 1},
        {"prmArgC", 1},
    };
    // A service takes its arguments as it declares them: none here.
    if (row == "NXStartService" && param == "prmArgC") {
        return 0;
    }
    auto byName = kByName.find(param);
    return byName != kByName.end() ? byName->second : 0;
}

// Stores the pointer as given, so the text has to outlive the value; the texts used here are kept
// by ApiTexts.
FieldValue TextValue(const NXChar* text) {
    FieldValue value{};
    value.text = text;
    return value;
}

FieldValue IntValue(INT number) {
    FieldValue value{};
    value.intValue = number;
    return value;
}

// What an out variable holds before a call: bytes that read as no value
// and no address, so that reading one the call did not write shows.
constexpr unsigned char kGarbageByte = 0xA5;

// The texts of one call in the form of the API's strings, kept while the
// call runs: as they are, or as their UTF-8 bytes.
class ApiTexts {
  public:
    explicit ApiTexts(Strings strings) : strings_(strings) {}

    // The pointer returned stays good as long as this object does. In the narrow form it really
    // points to UTF-8 bytes and only has the type of a wide text, so it must be read back by the
    // same Strings setting, as Quoted does.
    const NXChar* Of(std::u16string_view text) {
        if (strings_ == Strings::Wide) {
            return wide_.emplace_back(text).c_str();
        }
        return reinterpret_cast<const NXChar*>(
            narrow_.emplace_back(KCString(text).AsUTF8()).c_str());
    }

  private:
    Strings strings_;
    // A deque doesn't move its elements when it grows at the end. In a vector, a short string
    // holds its characters inside itself, so growth would leave earlier c_str() pointers dangling.
    std::deque<std::u16string> wide_;
    std::deque<std::string> narrow_;
};

// The arguments of one call: the case's bad value in its argument, a valid
// value in every other.
class Args {
  public:
    // Keeps references to the world and the case, so both must outlive this object.
    Args(World& world, const Case& c)
        : world_(world), case_(c), row_(RowName(c.row)), texts_(world.strings()) {}

    // The order of the branches matters. A text is itself a pointer, so it must be picked out
    // before the general pointer branch, and out-parameters must be taken before In, which handles
    // only arrays, records and callbacks given in.
    template <typename T, Dir dir>
    T Get(const char* name) {
        // For an array input the case names the count, not the array, so the count goes bad while
        // the array still gets its one valid element.
        const bool varied = std::strcmp(name, case_.param) == 0;
        if constexpr (nxtest::kIsHandle<T>) {
            if (varied) {
                return BadHandle<T>();
            }
            return world_.Valid<T>(row_, name);
        } else if constexpr (std::is_same_v<T, const NXChar*>) {
            if (varied) {
                return case_.input == Input::EmptyText ? texts_.Of(u"") : nullptr;
            }
            return texts_.Of(std::string_view(name) == "prmPwdP" ? world_.Password().view()
                                                                 : ValidText(row_, name));
        } else if constexpr (IsOut(dir)) {
            // A null out-parameter gets no block and no entry in outs_, so neither list of outs
            // mentions it.
            return varied ? nullptr : Out<T>(name);
        } else if constexpr (std::is_pointer_v<T>) {
            return In<T>(name);
        } else if constexpr (std::is_integral_v<T>) {
            // In a 32-bit signed type the negative count is -1 and the oversized one wraps to
            // -2147483648; in an unsigned 32-bit type they are 4294967295 and 2147483648.
            if (varied) {
                return static_cast<T>(case_.input == Input::NegativeCount ? 0xFFFFFFFFu
                                                                          : 0x80000000u);
            }
            return static_cast<T>(ValidNumber(row_, name));
        } else if constexpr (std::is_enum_v<T>) {
            return static_cast<T>(ValidNumber(row_, name));
        } else {
            return T{};
        }
    }

    // What the call left in each out-parameter it was given, and what the
    // failure `answer` leaves there, in parameter order.
    std::string OutsGiven() const {
        // Must run after the call, since it reads the blocks themselves. It walks the same outs_
        // as OutsOf, so the two strings have the same names in the same order and can be compared
        // whole.
        std::string shown;
        for (const OutBlock& out : outs_) {
            Append(shown, out.name, out.shown(out.block->data(), kGarbageByte));
        }
        return shown;
    }
    std::string OutsOf(const nxtest::RoadAnswer& answer) const {
        std::string shown;
        for (const OutBlock& out : outs_) {
            Append(shown, out.name, nxtest::OutAfter(answer, out.name));
        }
        return shown;
    }

  private:
    using Block = std::array<std::max_align_t, 8>;

    // The block has no type of its own; the function pointer, chosen in Out while T is still
    // known, remembers how to read it.
    struct OutBlock {
        std::string_view name;
        const Block* block;
        std::string (*shown)(const void*, unsigned char);
    };

    static void Append(std::string& outs, std::string_view param, const std::string& value) {
        outs.append(outs.empty() ? "" : ", ").append(param).append("=").append(value);
    }

    template <typename T>
    T BadHandle() {
        // The null handle takes the default branch.
        switch (case_.input) {
            case Input::ReleasedHandle:
                return world_.Released<T>();
            case Input::WrongKindHandle:
                return world_.OfAnotherKind<T>();
            case Input::GarbageHandle:
                return World::Garbage<T>();
            default:
                return nullptr;
        }
    }

    template <typename T>
    T Out(std::string_view name) {
        // The variable T points to has to fit in one Block, which is eight std::max_align_t in
        // size and aligned for any scalar type.
        Block& block = blocks_.emplace_back();
        std::memset(block.data(), kGarbageByte, sizeof(Block));
        outs_.push_back(OutBlock{name, &block, &nxtest::ShownOut<T>});
        return reinterpret_cast<T>(block.data());
    }

    // Arrays and records given in: one element each, its texts in the form
    // of the API's strings.
    template <typename T>
    T In(std::string_view name) {
        using E = std::remove_cv_t<std::remove_pointer_t<T>>;
        // The field named has to belong to the table that ValidText gives the same row; "name"
        // goes with the default, Customer.
        if constexpr (std::is_same_v<E, const NXChar*>) {
            const char16_t* field = row_ == "NXBatchPrepare"        ? u"label"
                                    : row_ == "NXCreateChildCursor" ? u"number"
                                                                    : u"name";
            return &names_.emplace_back(texts_.Of(field));
        } else if constexpr (std::is_same_v<E, RecordField>) {
            return &fields_.emplace_back(name == "prmArgP"
                                             ? RecordField{NXFT_INT, IntValue(1), 0}
                                             : RecordField{NXFT_STRING, Text(u"sweep"), 0});
        } else if constexpr (std::is_same_v<E, RecordFieldEx>) {
            return &named_.emplace_back(
                RecordFieldEx{texts_.Of(u"name"), NXFT_STRING, Text(u"sweep"), 0});
        } else if constexpr (std::is_same_v<E, SvcArgVal>) {
            return &arguments_.emplace_back(
                SvcArgVal{0, {NXFT_STRING, Text(u"sweep"), 0}, NXFT_NONE, nullptr, 0});
        } else if constexpr (std::is_same_v<E, ErrorInfo>) {
            // The text has a null character inside it. Passing the length, 10 array elements less
            // the terminator, keeps all 9 characters; a view made from the bare pointer would stop
            // after the 3 of "E-1".
            static constexpr char16_t kUniqueCode[] = u"E-1\0Sweep";
            return &errors_.emplace_back(ErrorInfo{
                1, 1, 1, texts_.Of(std::u16string_view(kUniqueCode, std::size(kUniqueCode) - 1)),
                -1});
        } else {
            // Only callbacks may get this far, and they are passed as null. A row with a new kind
            // of array or record stops the build here until it has a branch of its own.
            static_assert(std::is_function_v<E>, "a callback");
            return nullptr;
        }
    }

    FieldValue Text(const char16_t* text) { return TextValue(texts_.Of(text)); }

    World& world_;
    const Case& case_;
    std::string_view row_;
    ApiTexts texts_;
    // These are deques for the same reason as in ApiTexts: the call and outs_ hold addresses of
    // elements while later arguments are still being added.
    std::deque<Block> blocks_;
    std::vector<OutBlock> outs_;
    std::deque<const NXChar*> names_;
    std::deque<RecordField> fields_;
    std::deque<RecordFieldEx> named_;
    std::deque<SvcArgVal> arguments_;
    std::deque<ErrorInfo> errors_;
};

// Each argument expands with a comma in front, so the list begins with an empty item that NX_REST
// has to drop. The name is passed as a string because Get matches it against the case and the
// tables of valid values.
#define NXSWEEP_ARG_(args, dir, type, name, ...) , args.Get<type, Dir::dir>(#name)
#define NXSWEEP_ARGS(args, params) NX_REST(NX_FOR_EACH(NXSWEEP_ARG_, args, NX_UNPAREN params))

// A text result, read in the form of the API's strings.
std::string Quoted(const NXChar* text, Strings strings) {
    // The text must not be null; Answer tests that first.
    const std::string utf8 = strings == Strings::Wide
                                 ? KCString(text).AsUTF8()
                                 : std::string(reinterpret_cast<const char*>(text));
    // An empty text becomes just the two quotes, which is why ResultRight asks for more than 2
    // characters in "a name".
    std::string quoted = "\"" + utf8 + "\"";
    for (char& c : quoted) {
        if (c == '\n' || c == '\t') {
            c = ' ';
        }
    }
    return quoted;
}

// The text form shows the kind of result: texts start with a quote, pointers give only "null" or
// "not null", and numbers are written in decimal, so a code of -3 is "-3". ResultRight relies on
// these forms to tell a code from the rest.
template <typename Result, typename Call>
std::string Answer(Call call, Strings strings) {
    if constexpr (std::is_void_v<Result>) {
        call();
        return "void";
    } else {
        const Result result = call();
        if constexpr (std::is_same_v<Result, const NXChar*>) {
            return result == nullptr ? "null" : Quoted(result, strings);
        } else if constexpr (std::is_pointer_v<Result>) {
            return result == nullptr ? "null" : "not null";
        } else {
            return std::to_string(static_cast<long long>(result));
        }
    }
}

bool IsHandleInput(Input input) {
    return input == Input::NullHandle || input == Input::ReleasedHandle ||
           input == Input::WrongKindHandle || input == Input::GarbageHandle;
}

}  // namespace

// Outs that were not compared are two empty strings, which are equal, so the result alone decides.
bool Answers::Right() const {
    return givenOuts == expectedOuts && ResultRight();
}

bool Answers::ResultRight() const {
    if (given == expected || expected == "any") {
        return true;
    }
    if (expected == "a name") {
        return given.size() > 2 && given.front() == '"';
    }
    const bool isCode = !given.empty() && given != "void" && given != "null" &&
                        given != "not null" && given.front() != '"';
    // This test also guards std::stoll below, which throws on a text that isn't a number. The
    // "(not called)" of an unlisted row passes isCode but is turned away here, as its
    // anyFailureCode is false.
    if (!isCode || !(anyFailureCode || expected == "a failure code")) {
        return false;
    }
    // 0 is success; 1011, 1037 and 1038 are codes of success too.
    const long long code = std::stoll(given);
    return code != 0 && code != 1011 && code != 1037 && code != 1038;
}

Answers Call(World& world, const Case& c) {
    const nxtest::FailureAnswer* failure = nxtest::FailureAnswerOf(RowName(c.row));
    // A row with no entry in the table is not called at all; its two texts differ, so it counts as
    // a wrong answer.
    if (failure == nullptr) {
        Answers unlisted;
        unlisted.given = "(not called)";
        unlisted.expected = "an entry in the table of failure answers";
        return unlisted;
    }
    const nxtest::RoadAnswer& answer = world.road() == Road::Com ? failure->com : failure->sql;
    // A special answer replaces the table's result and also turns off both the comparison of outs
    // and the leniency on failure codes.
    const char* special = SpecialAnswer(c, world.road());
    Answers answers;
    answers.expected = special != nullptr ? special : answer.result;
    switch (c.row) {
// Args is declared outside the lambda so that its blocks are still there when the outs are read
// after the call. Leniency needs an int result, an input that isn't a handle and a table answer of
// -3: a bad text may then be answered 9011, while a bad handle in the same row must get exactly
// -3. Outs are compared only for a bad first handle.
#define NX_ROW(row, Name, result, params, ...)                                    \
    case row: {                                                                   \
        Args args(world, c);                                                      \
        answers.given = Answer<NX_RESULT_TYPE(result)>(                           \
            [&] { return Name(NXSWEEP_ARGS(args, params)); }, world.strings());   \
        answers.anyFailureCode = std::is_same_v<NX_RESULT_TYPE(result), int> &&   \
                                 special == nullptr && !IsHandleInput(c.input) && \
                                 answers.expected == "-3";                        \
        if (special == nullptr && IsHandleInput(c.input) && OnFirstHandle(c)) {   \
            answers.givenOuts = args.OutsGiven();                                 \
            answers.expectedOuts = args.OutsOf(answer);                           \
        }                                                                         \
        break;                                                                    \
    }
#include "NXApiRows.def"
#undef NX_ROW
    }
    return answers;
}

}  // namespace nxsweep

/*
 * Compiles a regular expression given in UTF-8 and tells whether a whole UTF-16 text matches it.
 * Compile turns the pattern into code points, PatternReader reads these into a tree of nodes, and
 * PatternWriter writes the tree as a flat program. The reader puts character classes into a list
 * of the pattern's own, and nodes and instructions name them by index. MatchesWhole follows all
 * ways through the program at once, one character at a time, so it never backtracks and its time
 * grows at most with text length times program size.
 */
#include "TextPattern.h"

#include <algorithm>
#include <utility>

#include "KCString.h"

namespace standin {

// Char, Any and Class read one character. Split, Jump, AtStart and AtEnd read none and are
// followed at once by Reach; Match marks the end of the program.
enum class TextPattern::Op : unsigned char { Char, Any, Class, Split, Jump, AtStart, AtEnd, Match };

// Both ends belong to the range.
struct TextPattern::CodeRange {
    char32_t first;
    char32_t last;
};

namespace {

using Op = TextPattern::Op;
using CodeRange = TextPattern::CodeRange;

constexpr char32_t kLastCodePoint = 0x10FFFF;
// More instructions than any pattern a script or a test writes; a counted
// repetition of a counted repetition could otherwise ask for millions.
constexpr std::size_t kMaxInstructions = 100000;

// The character at `position` of `text` and the units it takes: a pair of
// surrogates is one character, a unit of no character a character of its
// own.
char32_t CharAt(std::u16string_view text, std::size_t position, std::size_t* width) {
    const char16_t unit = text[position];
    // The size test lets a high surrogate at the very end of the text stand for itself.
    if (unit >= 0xD800 && unit <= 0xDBFF && position + 1 < text.size()) {
        const char16_t low = text[position + 1];
        if (low >= 0xDC00 && low <= 0xDFFF) {
            *width = 2;
            // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                   (static_cast<char32_t>(low) - 0xDC00);
        }
    }
    *width = 1;
    return unit;
}

// Patterns are split by the same CharAt as texts, so both sides agree on what one character is.
std::u32string CodePoints(std::string_view utf8) {
    const KCString text = KCString::FromUTF8(utf8);
    const std::u16string_view units = text.view();
    std::u32string points;
    // CharAt sets the width in the body, before the loop adds it.
    for (std::size_t position = 0, width = 0; position < units.size(); position += width) {
        points.push_back(CharAt(units, position, &width));
    }
    return points;
}

// Gives the gaps between the ranges, which may overlap and come in any order: 0 to 9 (0x30 to
// 0x39) becomes 0 to 0x2F and 0x3A to 0x10FFFF.
std::vector<CodeRange> Complement(std::vector<CodeRange> ranges) {
    std::sort(ranges.begin(), ranges.end(),
              [](const CodeRange& a, const CodeRange& b) { return a.first < b.first; });
    std::vector<CodeRange> outside;
    char32_t next = 0;
    for (const CodeRange& range : ranges) {
        // This test also keeps first - 1 from wrapping below zero.
        if (range.first > next) {
            outside.push_back({next, range.first - 1});
        }
        // The maximum matters when a range lies inside an earlier one: next must not move back.
        next = std::max(next, static_cast<char32_t>(range.last + 1));
    }
    if (next <= kLastCodePoint) {
        outside.push_back({next, kLastCodePoint});
    }
    return outside;
}

// The ranges of \d, \w, \s (and their complements for \D, \W, \S); false
// for a letter that names no class.
bool ClassEscape(char32_t letter, std::vector<CodeRange>* ranges) {
    switch (letter) {
        case U'd':
        case U'D':
            *ranges = {{U'0', U'9'}};
            break;
        case U'w':
        case U'W':
            *ranges = {{U'0', U'9'}, {U'A', U'Z'}, {U'_', U'_'}, {U'a', U'z'}};
            break;
        // The span from \t to \r is codes 9 to 13: tab, line feed, vertical tab, form feed and
        // carriage return.
        case U's':
        case U'S':
            *ranges = {{U'\t', U'\r'}, {U' ', U' '}};
            break;
        default:
            return false;
    }
    // The complement is written out as ranges, because a class has a single negation for all its
    // members and could not express [\D5] otherwise.
    if (letter == U'D' || letter == U'W' || letter == U'S') {
        *ranges = Complement(std::move(*ranges));
    }
    return true;
}

// A pattern read, before it becomes instructions.
struct PatternNode {
    // kEmpty matches the empty text; it is also what the reader's methods return after a failure,
    // when the tree is discarded.
    enum Kind { kEmpty, kChar, kAny, kClass, kStart, kEnd, kSequence, kEither, kRepeat };
    Kind kind = kEmpty;
    char32_t c = 0;
    int classIndex = 0;
    // A repetition's counts; max -1 for no limit.
    int min = 0;
    int max = 0;
    // The items of a sequence in order, the ways of a kEither, or the one repeated node of a
    // kRepeat.
    std::vector<PatternNode> parts;
};

PatternNode NodeOf(PatternNode::Kind kind) {
    PatternNode node;
    node.kind = kind;
    return node;
}

}  // namespace

// Only Jump and Split name where to go on; the instructions that read or test go on at the next
// index, so their order in the program matters.
struct TextPattern::Instruction {
    Op op = Op::Match;
    // Char: the character.
    char32_t c = 0;
    // Class: the class's index; Split: the first way on; Jump: where to.
    int x = 0;
    // Split: the second way on.
    int y = 0;
};

struct TextPattern::CharClass {
    std::vector<CodeRange> ranges;
    bool negated = false;

    // For [^a] and the character b, listed is false and negated true, so b is held. A class
    // without ranges holds nothing, or everything when negated.
    bool Holds(char32_t c) const {
        const bool listed = std::any_of(ranges.begin(), ranges.end(), [c](const CodeRange& range) {
            return c >= range.first && c <= range.last;
        });
        return listed != negated;
    }
};

namespace {

// Reads a pattern into nodes, the classes it names into `classes`.
// Recurses once per group, never deeper than kMaxNesting.
class PatternReader {
  public:
    // The classes are appended to the caller's list, which must outlive the reader.
    PatternReader(std::u32string pattern, std::vector<TextPattern::CharClass>& classes)
        : pattern_(std::move(pattern)), classes_(classes) {}

    // Either stops at the end of the pattern or at a ")" that no group took, so characters left
    // over mean a stray ")". An empty pattern reads as an empty sequence, which matches only the
    // empty text.
    bool Read(PatternNode* root, std::string* why) {
        *root = Either(0);
        if (why_.empty() && position_ < pattern_.size()) {
            Fail("a \")\" closes no group");
        }
        *why = why_;
        return why_.empty();
    }

  private:
    // Counts a failure as the end of the pattern too. The loops and Next all ask here, so the
    // first failure unwinds the whole reader without a check after each call.
    bool AtEnd() const { return position_ >= pattern_.size() || !why_.empty(); }
    char32_t Peek() const { return pattern_[position_]; }
    bool Next(char32_t c) const { return !AtEnd() && Peek() == c; }
    // Keeps the first cause, since callers may fail again while unwinding. The position is counted
    // from 1, in characters and not bytes.
    void Fail(const std::string& why) {
        if (why_.empty()) {
            why_ = why + " (at character " + std::to_string(position_ + 1) + ")";
        }
    }

    // Reads ways separated by "|". Depth 0 is the pattern itself, so exactly kMaxNesting groups
    // may lie inside one another; the limit bounds the recursion here and in the writer.
    PatternNode Either(int depth) {
        if (depth > TextPattern::kMaxNesting) {
            Fail("groups nested too deeply");
            return {};
        }
        PatternNode either = NodeOf(PatternNode::kEither);
        either.parts.push_back(Sequence(depth));
        while (Next(U'|')) {
            ++position_;
            either.parts.push_back(Sequence(depth));
        }
        // A single way is returned bare, so that it costs no kEither node.
        return either.parts.size() == 1 ? std::move(either.parts[0]) : std::move(either);
    }

    PatternNode Sequence(int depth) {
        PatternNode sequence = NodeOf(PatternNode::kSequence);
        // Atom reads a character without asking, and this test guarantees that there is one.
        while (!AtEnd() && Peek() != U'|' && Peek() != U')') {
            PatternNode atom = Atom(depth);
            sequence.parts.push_back(Repeated(std::move(atom)));
        }
        return sequence;
    }

    PatternNode Atom(int depth) {
        const char32_t c = pattern_[position_++];
        switch (c) {
            case U'(':
                return Group(depth);
            case U'[':
                return Class();
            case U'.':
                return NodeOf(PatternNode::kAny);
            case U'^':
                return NodeOf(PatternNode::kStart);
            case U'$':
                return NodeOf(PatternNode::kEnd);
            case U'\\':
                return Escape();
            case U'*':
            case U'+':
            case U'?':
            case U'{':
                // Stepping back makes the message point at the repetition sign itself.
                --position_;
                Fail("nothing to repeat");
                return {};
            // A "]" or "}" outside a class or count also comes here and stands for itself.
            default:
                return Char(c);
        }
    }

    static PatternNode Char(char32_t c) {
        PatternNode node = NodeOf(PatternNode::kChar);
        node.c = c;
        return node;
    }

    PatternNode Group(int depth) {
        // Nothing is captured, so "(?:" and "(" read alike; any other "(?" is refused.
        if (Next(U'?')) {
            if (position_ + 1 < pattern_.size() && pattern_[position_ + 1] == U':') {
                position_ += 2;
            } else {
                Fail("lookarounds are not supported");
                return {};
            }
        }
        PatternNode inner = Either(depth + 1);
        // When the group's inside has failed, Next is false and Fail keeps the earlier cause.
        if (!Next(U')')) {
            Fail("a group is not closed");
            return {};
        }
        ++position_;
        return inner;
    }

    PatternNode Repeated(PatternNode atom) {
        if (AtEnd()) {
            return atom;
        }
        // The counts start out as those of "*"; the other signs change what differs.
        int min = 0;
        int max = -1;
        switch (Peek()) {
            case U'*':
                ++position_;
                break;
            case U'+':
                ++position_;
                min = 1;
                break;
            case U'?':
                ++position_;
                max = 1;
                break;
            case U'{':
                if (!Counts(&min, &max)) {
                    return {};
                }
                break;
            default:
                return atom;
        }
        // Only a bare anchor is refused: the atom of "(^)*" is a sequence and passes, and its loop
        // ends because Places takes each instruction once.
        if (atom.kind == PatternNode::kStart || atom.kind == PatternNode::kEnd) {
            Fail("an anchor cannot repeat");
            return {};
        }
        // A "?" after a repetition asks for the shortest match; it is skipped, because whether the
        // whole text matches does not depend on it.
        if (Next(U'?')) {
            ++position_;
        }
        if (Next(U'*') || Next(U'+') || Next(U'?') || Next(U'{')) {
            Fail("nothing to repeat");
            return {};
        }
        PatternNode repeat = NodeOf(PatternNode::kRepeat);
        repeat.min = min;
        repeat.max = max;
        repeat.parts.push_back(std::move(atom));
        return repeat;
    }

    // {n}, {n,} or {n,m} at the position.
    bool Counts(int* min, int* max) {
        // {2,} gives 2 and -1, {2} gives 2 and 2. A "{" after an atom must begin a count; it never
        // stands for itself.
        ++position_;
        const int first = Number();
        int last = first;
        if (Next(U',')) {
            ++position_;
            last = Next(U'}') ? -1 : Number();
        }
        if (first < 0 || (last < 0 && !Next(U'}')) || !Next(U'}')) {
            Fail("a counted repetition is not {n}, {n,} or {n,m}");
            return false;
        }
        ++position_;
        // Number caps what it reads just above kMaxCount, so a longer number still fails here;
        // {3,2} fails as backwards.
        if (first > TextPattern::kMaxCount || last > TextPattern::kMaxCount ||
            (last >= 0 && last < first)) {
            Fail("a counted repetition counts more than " + std::to_string(TextPattern::kMaxCount) +
                 " or backwards");
            return false;
        }
        *min = first;
        *max = last;
        return true;
    }

    // The decimal number at the position, -1 when there is none; too large
    // a number reads as kMaxCount + 1.
    int Number() {
        int number = -1;
        while (!AtEnd() && Peek() >= U'0' && Peek() <= U'9') {
            // The maximum turns the initial -1 into 0: "27" gives 2, then 2 * 10 + 7 = 27. Capping
            // at each digit keeps a long number from overflowing.
            number = std::min(TextPattern::kMaxCount + 1,
                              std::max(number, 0) * 10 + static_cast<int>(Peek() - U'0'));
            ++position_;
        }
        return number;
    }

    // The index is the class's place in the list before it is appended, so classes must never be
    // removed or reordered afterwards.
    PatternNode ClassNode(std::vector<CodeRange> ranges, bool negated) {
        PatternNode node = NodeOf(PatternNode::kClass);
        node.classIndex = static_cast<int>(classes_.size());
        classes_.push_back(TextPattern::CharClass{std::move(ranges), negated});
        return node;
    }

    PatternNode Escape() {
        std::vector<CodeRange> ranges;
        // Class escapes are tried first, as EscapedChar would refuse their letters.
        if (!AtEnd() && ClassEscape(Peek(), &ranges)) {
            ++position_;
            return ClassNode(std::move(ranges), false);
        }
        char32_t c = 0;
        return EscapedChar(false, &c) ? Char(c) : PatternNode{};
    }

    // The character escaped at the position (after the "\"); `inClass` reads
    // \b as a backspace.
    bool EscapedChar(bool inClass, char32_t* c) {
        if (AtEnd()) {
            Fail("a \"\\\" ends the pattern");
            return false;
        }
        const char32_t letter = pattern_[position_++];
        switch (letter) {
            case U't':
                *c = U'\t';
                return true;
            case U'n':
                *c = U'\n';
                return true;
            case U'r':
                *c = U'\r';
                return true;
            case U'f':
                *c = U'\f';
                return true;
            case U'v':
                *c = U'\v';
                return true;
            case U'x':
                return Hex(2, c);
            case U'u':
                return Hex(4, c);
            case U'0':
                // "\0" is the character 0 only when no digit follows; "\01" leaves the switch and
                // is refused as a backreference.
                if (Next(U'0') || (!AtEnd() && Peek() >= U'1' && Peek() <= U'9')) {
                    break;
                }
                *c = 0;
                return true;
            case U'b':
                if (inClass) {
                    *c = U'\b';
                    return true;
                }
                Fail("word boundaries are not supported");
                return false;
            default:
                break;
        }
        if ((letter >= U'0' && letter <= U'9')) {
            Fail("backreferences are not supported");
            return false;
        }
        // Letters without a meaning are refused rather than taken literally. Stepping back makes
        // the position in the message that of the letter.
        if ((letter >= U'a' && letter <= U'z') || (letter >= U'A' && letter <= U'Z')) {
            --position_;
            Fail("\"\\" + std::string(1, static_cast<char>(letter)) +
                 "\" is no escape of the language");
            return false;
        }
        *c = letter;
        return true;
    }

    // Takes exactly `digits` digits: \x41 gives 4, then 4 * 16 + 1 = 65, the letter A.
    bool Hex(int digits, char32_t* c) {
        *c = 0;
        for (int i = 0; i < digits; ++i) {
            // At the end the 0 is no hexadecimal digit, so it takes the failure path below.
            const char32_t d = AtEnd() ? 0 : Peek();
            int value = -1;
            if (d >= U'0' && d <= U'9') {
                value = static_cast<int>(d - U'0');
            } else if (d >= U'a' && d <= U'f') {
                value = static_cast<int>(d - U'a') + 10;
            } else if (d >= U'A' && d <= U'F') {
                value = static_cast<int>(d - U'A') + 10;
            }
            if (value < 0) {
                Fail("a hexadecimal escape is cut short");
                return false;
            }
            *c = *c * 16 + static_cast<char32_t>(value);
            ++position_;
        }
        return true;
    }

    PatternNode Class() {
        const bool negated = Next(U'^');
        if (negated) {
            ++position_;
        }
        std::vector<CodeRange> ranges;
        // A "]" straight after the opening ends the class, so "[]" holds no character and "[^]"
        // holds any.
        while (!AtEnd() && Peek() != U']') {
            CodeRange range{};
            if (!ClassItem(&ranges, &range)) {
                // Either a class escape has already added its ranges, or reading failed and the
                // loop ends through AtEnd.
                continue;
            }
            // A "-" just before the "]" is an ordinary character: [a-] holds a and -.
            if (Next(U'-') && position_ + 1 < pattern_.size() && pattern_[position_ + 1] != U']') {
                ++position_;
                CodeRange last{};
                if (!ClassItem(&ranges, &last)) {
                    // For [a-\d] this is the cause; when the item itself failed, its own cause
                    // stays.
                    Fail("a range ends in a class");
                    return {};
                }
                if (last.first < range.first) {
                    Fail("a range runs backwards");
                    return {};
                }
                // In [a-z] the single range a to a grows to a to z.
                range.last = last.first;
            }
            ranges.push_back(range);
        }
        if (!Next(U']')) {
            Fail("a class is not closed");
            return {};
        }
        ++position_;
        return ClassNode(std::move(ranges), negated);
    }

    // One character of a class into *single (true), or a class escape's
    // ranges added to *ranges (false).
    bool ClassItem(std::vector<CodeRange>* ranges, CodeRange* single) {
        // Callers make sure that a character is left.
        char32_t c = pattern_[position_++];
        if (c == U'\\') {
            std::vector<CodeRange> escaped;
            if (!AtEnd() && ClassEscape(Peek(), &escaped)) {
                ++position_;
                ranges->insert(ranges->end(), escaped.begin(), escaped.end());
                return false;
            }
            if (!EscapedChar(true, &c)) {
                return false;
            }
        }
        *single = {c, c};
        return true;
    }

    std::u32string pattern_;
    std::vector<TextPattern::CharClass>& classes_;
    std::size_t position_ = 0;
    std::string why_;
};

// Writes nodes as instructions of a Thompson machine.  Recurses as deeply
// as the nodes nest.
class PatternWriter {
  public:
    explicit PatternWriter(std::vector<TextPattern::Instruction>& program) : program_(program) {}

    // Match comes last, so each way that runs through the whole program arrives there. A program
    // over the limit is cut short and must not be run; false tells Compile to drop it.
    bool Write(const PatternNode& root) {
        Node(root);
        Add(Op::Match);
        return program_.size() <= kMaxInstructions;
    }

  private:
    // Returns an index and not a reference, because later additions may move the vector's storage.
    int Add(Op op) {
        TextPattern::Instruction instruction;
        instruction.op = op;
        program_.push_back(instruction);
        return static_cast<int>(program_.size()) - 1;
    }
    // The index that the next instruction will get, used as a target before that instruction
    // exists.
    int Here() const { return static_cast<int>(program_.size()); }

    void Node(const PatternNode& node) {
        // Checked at each node, so nested counts such as (a{1000}){1000} stop growing soon after
        // the limit instead of filling memory first.
        if (program_.size() > kMaxInstructions) {
            return;
        }
        switch (node.kind) {
            case PatternNode::kEmpty:
                break;
            case PatternNode::kChar:
                program_[Add(Op::Char)].c = node.c;
                break;
            case PatternNode::kAny:
                Add(Op::Any);
                break;
            case PatternNode::kClass:
                program_[Add(Op::Class)].x = node.classIndex;
                break;
            case PatternNode::kStart:
                Add(Op::AtStart);
                break;
            case PatternNode::kEnd:
                Add(Op::AtEnd);
                break;
            case PatternNode::kSequence:
                for (const PatternNode& part : node.parts) {
                    Node(part);
                }
                break;
            case PatternNode::kEither:
                Either(node.parts);
                break;
            case PatternNode::kRepeat:
                Repeat(node.parts[0], node.min, node.max);
                break;
        }
    }

    // Each way but the last is preceded by a Split and followed by a Jump to the common end. a|b
    // becomes 0 Split to 1 or 3, 1 Char a, 2 Jump to 4, 3 Char b, and 4 is whatever follows.
    void Either(const std::vector<PatternNode>& ways) {
        std::vector<int> toEnd;
        for (std::size_t i = 0; i < ways.size(); ++i) {
            const bool last = i + 1 == ways.size();
            const int split = last ? -1 : Add(Op::Split);
            if (!last) {
                program_[split].x = Here();
            }
            Node(ways[i]);
            if (!last) {
                toEnd.push_back(Add(Op::Jump));
                program_[split].y = Here();
            }
        }
        // The end is known only now that all ways are written.
        for (int jump : toEnd) {
            program_[jump].x = Here();
        }
    }

    // Writes the part out once per required time, then the optional rest. a{2,3} becomes Char a,
    // Char a, 2 Split to 3 or 4, 3 Char a, and 4 is whatever follows; {0} writes nothing.
    void Repeat(const PatternNode& part, int min, int max) {
        for (int i = 0; i < min; ++i) {
            Node(part);
        }
        // Without a limit, one more copy forms a loop: a+ becomes 0 Char a, 1 Split to 2 or 4, 2
        // Char a, 3 Jump to 1.
        if (max < 0) {
            const int loop = Add(Op::Split);
            program_[loop].x = Here();
            Node(part);
            program_[Add(Op::Jump)].x = loop;
            program_[loop].y = Here();
            return;
        }
        std::vector<int> skips;
        for (int i = min; i < max; ++i) {
            const int split = Add(Op::Split);
            program_[split].x = Here();
            skips.push_back(split);
            Node(part);
        }
        // Each optional copy can be left out together with all copies after it, so every skip
        // leads to the same end.
        for (int split : skips) {
            program_[split].y = Here();
        }
    }

    std::vector<TextPattern::Instruction>& program_;
};

}  // namespace

// The instructions a text has reached at one position, each once.
class TextPattern::Places {
  public:
    // One flag for each instruction of the program makes Insert a single lookup.
    explicit Places(std::size_t size) : held_(size, false) {}

    // False for an instruction already held, which is what ends Reach on loops that read nothing,
    // such as (a*)*.
    bool Insert(int instruction) {
        if (held_[static_cast<std::size_t>(instruction)]) {
            return false;
        }
        held_[static_cast<std::size_t>(instruction)] = true;
        order_.push_back(instruction);
        return true;
    }
    const std::vector<int>& All() const { return order_; }
    bool Empty() const { return order_.empty(); }
    void Clear() {
        // Resets only the flags that were set, so clearing costs as much as the set held and not
        // as much as the program.
        for (int instruction : order_) {
            held_[static_cast<std::size_t>(instruction)] = false;
        }
        order_.clear();
    }

  private:
    std::vector<bool> held_;
    std::vector<int> order_;
};

// Defined here, where the element types of the program and class lists are complete.
TextPattern::TextPattern() = default;
TextPattern::~TextPattern() = default;

std::unique_ptr<const TextPattern> TextPattern::Compile(std::string_view utf8, std::string* why) {
    std::unique_ptr<TextPattern> pattern(new TextPattern());
    PatternNode root;
    std::string reason;
    // The reader fills the pattern's classes even when it fails; the half-built pattern is then
    // dropped with them.
    if (!PatternReader(CodePoints(utf8), pattern->classes_).Read(&root, &reason)) {
        if (why != nullptr) {
            *why = reason;
        }
        return nullptr;
    }
    if (!PatternWriter(pattern->program_).Write(root)) {
        if (why != nullptr) {
            *why =
                "the pattern is larger than " + std::to_string(kMaxInstructions) + " instructions";
        }
        return nullptr;
    }
    return pattern;
}

// Adds `first` and whatever can be reached from it without reading a character. A list of pending
// work replaces recursion, so a long program cannot exhaust the stack; it is empty again on
// return, and the caller lends it to save allocations.
void TextPattern::Reach(Places& places, int first, std::size_t position, std::size_t length,
                        std::vector<int>& pending) const {
    pending.push_back(first);
    while (!pending.empty()) {
        const int at = pending.back();
        pending.pop_back();
        // Calls that fill the same set pass the same position, so an anchor tested once need not
        // be tested again.
        if (!places.Insert(at)) {
            continue;
        }
        const Instruction& instruction = program_[static_cast<std::size_t>(at)];
        switch (instruction.op) {
            case Op::Jump:
                pending.push_back(instruction.x);
                break;
            case Op::Split:
                // The first way on is pushed last and so followed first; the order affects only
                // the order in the set, not the result.
                pending.push_back(instruction.y);
                pending.push_back(instruction.x);
                break;
            case Op::AtStart:
                // Elsewhere the anchor stays in the set but leads nowhere, so that way dies at the
                // next character. Line breaks inside the text do not count as a start or an end.
                if (position == 0) {
                    pending.push_back(at + 1);
                }
                break;
            case Op::AtEnd:
                if (position == length) {
                    pending.push_back(at + 1);
                }
                break;
            // Instructions that read a character, and Match, wait in the set for MatchesWhole.
            default:
                break;
        }
    }
}

// For a|b and the text "b" the set starts as 0, 1 and 3; reading b moves on from 3 to 4, the
// Match, and the text matches. With "bb" the Match reads nothing, the set becomes empty and the
// answer is false.
bool TextPattern::MatchesWhole(std::u16string_view text) const {
    Places current(program_.size());
    Places next(program_.size());
    std::vector<int> pending;
    Reach(current, 0, 0, text.size(), pending);
    std::size_t width = 0;
    for (std::size_t position = 0; position < text.size() && !current.Empty(); position += width) {
        const char32_t c = CharAt(text, position, &width);
        // After a swap this set still holds the places of an earlier position.
        next.Clear();
        for (int at : current.All()) {
            const Instruction& instruction = program_[static_cast<std::size_t>(at)];
            // Any takes every character, line breaks included.
            const bool read = (instruction.op == Op::Char && instruction.c == c) ||
                              instruction.op == Op::Any ||
                              (instruction.op == Op::Class &&
                               classes_[static_cast<std::size_t>(instruction.x)].Holds(c));
            if (read) {
                // The position handed on is the one behind the character just read, which is where
                // the anchors that follow are tested.
                Reach(next, at + 1, position + width, text.size(), pending);
            }
        }
        std::swap(current, next);
    }
    // Text left over when no place is left never matches.
    if (current.Empty()) {
        return false;
    }
    const std::vector<int>& reached = current.All();
    // Only a Match held after the last character counts; one reached earlier was dropped when the
    // next character was read.
    return std::any_of(reached.begin(), reached.end(), [this](int at) {
        return program_[static_cast<std::size_t>(at)].op == Op::Match;
    });
}

}  // namespace standin

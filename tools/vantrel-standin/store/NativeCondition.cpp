#include "NativeCondition.h"

#include <string>
#include <string_view>

#include "KCCondition.h"
#include "KCDateTime.h"
#include "StoreFailure.h"

namespace standin::store {

namespace {

// Deeper nesting of terms is refused rather than read on the stack.
constexpr int kMaxDepth = 64;

enum ValueKind : LONG {
    kNoValue = 0,
    kString = 1,
    kNumber = 2,
    kDate = 3,
    kPattern = 4,
    kExpr = 5
};

bool IsNameUnit(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'_' || c > 0x7F;
}

// The segments of a chain of names; empty when the text is no such chain.
std::vector<KCString> ChainSegments(std::u16string_view text) {
    std::vector<KCString> segments;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(u'.', start);
        if (end == std::u16string_view::npos) {
            end = text.size();
        }
        const std::u16string_view segment = text.substr(start, end - start);
        const bool isClass =
            segment.size() > 2 && segment.front() == u'[' && segment.back() == u']';
        const std::u16string_view name = isClass ? segment.substr(1, segment.size() - 2) : segment;
        if (name.empty()) {
            return {};
        }
        for (char16_t c : name) {
            if (!IsNameUnit(c)) {
                return {};
            }
        }
        segments.emplace_back(segment);
        start = end + 1;
    }
    return segments;
}

class NativeReader {
  public:
    NativeReader(std::u16string_view text, const Class& cls) : text_(text), cls_(cls) {}

    DialectCondition Read() {
        DialectCondition condition;
        condition.text = Condition(0);
        if (pos_ != text_.size()) {
            Refuse("text after the condition");
        }
        condition.params = std::move(params_);
        return condition;
    }

  private:
    // "@@" and a body: the first comparison, then its terms.
    KCString Condition(int depth) {
        if (depth > kMaxDepth) {
            Refuse("conditions nested too deep");
        }
        if (text_.substr(pos_, 2) != u"@@") {
            Refuse("no \"@@\"");
        }
        pos_ += 2;
        KCString result = Comparison();
        const LONG terms = Number();
        for (LONG i = 0; i < terms; ++i) {
            const bool conjunction = Number() != 0;
            const KCString term = Condition(depth + 1);
            result = u"(" + result + (conjunction ? u" AND " : u" OR ") + term + u")";
        }
        return result;
    }

    KCString Comparison() {
        KCString left = Counted();
        const bool isNull = TakeIsNull(left);
        const std::vector<KCString> segments = ChainSegments(left.view());
        if (segments.empty()) {
            Refuse("a left side that is no chain of names");
        }
        const KCString name = DialectChain(left);
        const LONG op = Number();
        const LONG kind = Number();
        if (isNull && kind != kNoValue) {
            Refuse("a value after IS NULL");
        }
        if (kind == kNoValue) {
            Field();
            return isNull ? u"(" + name + u" IS NULL)" : name;
        }
        const KCString value =
            (kind == kString || kind == kPattern || kind == kExpr) ? Counted() : Field();
        if (kind == kPattern) {
            if (op != 3 && op != 4) {
                Refuse("a pattern operator that is neither 3 nor 4");
            }
            return name + (op == 3 ? u" LIKE BINCMP(" : u" NOT LIKE BINCMP(") +
                   Param(SQLValue(value)) + u")";
        }
        return u"(" + name + Operator(op) + Operand(kind, value) + u")";
    }

    // A left text "chain IS NULL" (letter case and blanks aside) loses its
    // test, which it tells.
    static bool TakeIsNull(KCString& left) {
        std::u16string_view text = left.view();
        auto takeWord = [&text](std::u16string_view word) {
            while (!text.empty() && text.back() == u' ') {
                text.remove_suffix(1);
            }
            if (text.size() <= word.size() || text[text.size() - word.size() - 1] != u' ' ||
                KCString(text.substr(text.size() - word.size())).Compare(word, KCString::kNoCase) !=
                    0) {
                return false;
            }
            text.remove_suffix(word.size() + 1);
            return true;
        };
        if (!takeWord(u"NULL") || !takeWord(u"IS")) {
            return false;
        }
        while (!text.empty() && text.back() == u' ') {
            text.remove_suffix(1);
        }
        left = KCString(text);
        return true;
    }

    KCString Operand(LONG kind, const KCString& value) {
        bool ok = false;
        switch (kind) {
            case kString:
                return Param(SQLValue(value));
            case kNumber: {
                const double number = value.AsDouble(&ok);
                if (!ok) {
                    Refuse("a number that does not read as one");
                }
                return Param(SQLValue(number));
            }
            case kDate: {
                const LONG raw = value.AsLong(&ok);
                if (!ok) {
                    Refuse("a date that is no integer");
                }
                return Param(SQLValue(KCDateTime::FromRaw(raw)));
            }
            case kExpr: {
                // A word that names no field of the class is a text.
                const std::vector<KCString> segments = ChainSegments(value.view());
                if (!segments.empty() && cls_.FindField(segments.front()) != nullptr) {
                    return DialectChain(value);
                }
                return Param(SQLValue(value));
            }
            default:
                Refuse("value kind " + std::to_string(kind));
        }
    }

    KCString Operator(LONG op) {
        static constexpr const char16_t* kOperators[] = {u" < ",  u" <= ", u" = ",
                                                         u" != ", u" >= ", u" > "};
        if (op < 1 || op > 6) {
            Refuse("operator code " + std::to_string(op));
        }
        return KCString(kOperators[op - 1]);
    }

    KCString Param(SQLValue value) {
        const KCString name = u"NativeValue" + KCString::FromInt(static_cast<LONG>(params_.size()));
        params_.push_back(BoundParam{name, std::move(value)});
        return u":" + name;
    }

    // The units up to the next "@", which is passed.
    KCString Field() {
        const std::size_t at = text_.find(u'@', pos_);
        if (at == std::u16string_view::npos) {
            Refuse("a field without its \"@\"");
        }
        const KCString field(text_.substr(pos_, at - pos_));
        pos_ = at + 1;
        return field;
    }

    LONG Number() {
        bool ok = false;
        const LONG number = Field().AsLong(&ok);
        if (!ok) {
            Refuse("a number field that is no number");
        }
        return number;
    }

    // A length, "@", that many units and "@".
    KCString Counted() {
        const LONG length = Number();
        if (length < 0 || static_cast<std::size_t>(length) >= text_.size() - pos_ ||
            text_[pos_ + static_cast<std::size_t>(length)] != u'@') {
            Refuse("a text whose length does not fit");
        }
        const KCString counted(text_.substr(pos_, static_cast<std::size_t>(length)));
        pos_ += static_cast<std::size_t>(length) + 1;
        return counted;
    }

    [[noreturn]] void Refuse(const std::string& what) const {
        Fail(kErrorUntranslatable, "The condition " + KCString(text_).AsUTF8() +
                                       " is no native form: " + what + " at character " +
                                       std::to_string(pos_ + 1));
    }

    const std::u16string_view text_;
    const Class& cls_;
    std::size_t pos_ = 0;
    std::vector<BoundParam> params_;
};

}  // namespace

KCString DialectChain(const KCString& chain) {
    const std::vector<KCString> segments = ChainSegments(chain.view());
    if (segments.empty()) {
        Fail(kErrorUnknownName, "The name " + chain.AsUTF8() + " is no chain of names");
    }
    KCString text;
    for (const KCString& segment : segments) {
        if (!text.empty()) {
            text += u'.';
        }
        // The units of a chain's names need no escape inside brackets.
        text += segment[0] == u'[' ? u"[<" + segment.Mid(1, segment.length() - 2) + u">]"
                                   : u"[" + segment + u"]";
    }
    return text;
}

std::string ReadableCondition(const KCString& native) {
    KCCondition condition;
    return (condition.FromString(native) ? condition.ToString(false) : native).AsUTF8();
}

DialectCondition ReadNativeCondition(const KCString& native, const Class& cls) {
    return NativeReader(native.view(), cls).Read();
}

KCString ReferredObjectQuery(const KCString& from, const DialectCondition& condition) {
    return u"SELECT TOP 1 id FROM " + from + u" WHERE " + condition.text +
           u" ORDER BY GetClassHierDepth(cls), id";
}

}  // namespace standin::store

/*
 * Builds fake Java objects by declaring their methods in their constructors, on top of the
 * dispatch table of the base class. The common base gives an object its class and its text, the
 * date adds its time, and the converter translates between dates and whole seconds. Failures
 * inside a body are thrown as Java exceptions, which the base's Invoke reports to the caller.
 */
#include "JavaObjects.h"

#include <atomic>
#include <climits>

namespace tivano {

const CLSID kDateConverterClsid = {
    0xD47E0D01, 0x7A1E, 0x4C0A, {0x9B, 0x31, 0x5E, 0x0D, 0xA7, 0xE0, 0x00, 0x01}};

namespace {

std::u16string Number(std::int64_t value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

}  // namespace

JavaObject::JavaObject(std::u16string javaClassName)
    : FakeDispatch(javaClassName), javaClassName_(std::move(javaClassName)) {
    // Shared by all Java objects of the process, so no two texts are alike; a date made first
    // reads "java.util.Date@1".
    static std::atomic<std::int64_t> objects{0};
    const std::u16string text = javaClassName_ + u"@" + Number(++objects);
    // Declared first, so getClass has id 1 and toString id 2, and a derived class's own methods
    // start at 3.
    Declare(u"getClass", VT_DISPATCH, {}, [this](std::span<const VARIANT>) {
        com::Ptr<PlainJavaObject> javaClass =
            com::Ptr<PlainJavaObject>::Attach(new PlainJavaObject(u"java.lang.Class"));
        // Copied into the body below, since the class object may outlive this one.
        const std::u16string name = javaClassName_;
        javaClass->Declare(u"getName", VT_BSTR, {}, [name](std::span<const VARIANT>) {
            return com::Variant(std::u16string_view(name));
        });
        return com::Variant(static_cast<IDispatch*>(javaClass.Get()));
    });
    Declare(u"toString", VT_BSTR, {},
            [text](std::span<const VARIANT>) { return com::Variant(std::u16string_view(text)); });
}

JavaDate::JavaDate(std::int64_t seconds) : JavaObject(u"java.util.Date"), seconds_(seconds) {
    Declare(u"getTime", VT_I8, {}, [this](std::span<const VARIANT>) {
        com::Variant millis;
        millis.Out()->vt = VT_I8;
        // Java counts milliseconds: 90 seconds become 90000.
        millis.GetAddress()->llVal = seconds_ * 1000;
        return millis;
    });
}

DateConverter::DateConverter() : FakeDispatch(u"DateConverter") {
    Declare(u"JavaToC", VT_I4, {VT_DISPATCH}, [](std::span<const VARIANT> arguments) {
        // Invoke has already made sure that there is exactly one argument.
        const VARIANT& argument = arguments[0];
        // A null pointer or an object of another class also ends up as null here and gets the
        // exception below.
        auto* date =
            argument.vt == VT_DISPATCH ? dynamic_cast<JavaDate*>(argument.pdispVal) : nullptr;
        if (date == nullptr) {
            throw JavaException{u"java.lang.ClassCastException: not a java.util.Date"};
        }
        com::Variant seconds;
        // 2147483647 still goes out as VT_I4; 2147483648 no longer fits and goes out as VT_I8,
        // despite the declared result type.
        if (date->Seconds() >= INT32_MIN && date->Seconds() <= INT32_MAX) {
            seconds = com::Variant(static_cast<LONG>(date->Seconds()));
        } else {
            seconds.Out()->vt = VT_I8;
            seconds.GetAddress()->llVal = date->Seconds();
        }
        return seconds;
    });
    Declare(u"CToJava", VT_DISPATCH, {VT_I4}, [](std::span<const VARIANT> arguments) {
        // Nothing is coerced: an integer of another width is refused too.
        if (arguments[0].vt != VT_I4) {
            throw JavaException{u"java.lang.IllegalArgumentException: seconds expected"};
        }
        com::Ptr<JavaDate> date = com::Ptr<JavaDate>::Attach(new JavaDate(arguments[0].lVal));
        return com::Variant(static_cast<IDispatch*>(date.Get()));
    });
}

}  // namespace tivano

// Message texts looked up by number.
//
// KCMessageSource is the counted interface; RCStringTableMsgSource reads a
// module's string table; KCErrorWithArgs is one message with its arguments.
#ifndef PLATFORM_KESTRIN_KCMESSAGESOURCE_H_
#define PLATFORM_KESTRIN_KCMESSAGESOURCE_H_

#include <span>
#include <string_view>
#include <vector>

#include "KCCountedObject.h"
#include "KCString.h"
#include "WinTypes.h"

class KCFormatContext;

class KCMessageSource : public KCCountedObject {
  public:
    // The text of message `id` into *text; false, *text untouched, when the
    // source has no such message.
    virtual bool GetMessage(LONG id, KCString* text) const = 0;
};

// The string table of one module; message ids are string resource ids.
class RCStringTableMsgSource : public KCMessageSource {
  public:
    explicit RCStringTableMsgSource(HMODULE module) : module_(module) {}

    // An empty table entry counts as no message.
    bool GetMessage(LONG id, KCString* text) const override;
    HMODULE GetModule() const { return module_; }

  private:
    HMODULE module_;
};

// One message of a source, with its arguments.  In the message's text
// "%<n>:s" stands for argument n counted from 0, "%s" for the argument after
// the one used last (the first at the start), and "%%" for a percent sign.
// A placeholder whose argument was not given, and any other use of "%",
// stays in the text as written.
class KCErrorWithArgs : public KCCountedObject {
  public:
    // Holds a reference to `source`, which may be null.
    KCErrorWithArgs(const KCMessageSource* source, LONG id, int severity);

    void AddParam(const KCString& text) { params_.push_back(text); }

    LONG GetId() const { return id_; }
    int GetSeverity() const { return severity_; }

    // The message with its arguments in place.  When the source has no text
    // for the id, "Message <id>" followed by the arguments in parentheses,
    // so that nothing given is lost.
    KCString AsString() const;
    // The arguments are texts already, so the format context changes nothing.
    KCString AsString(const KCFormatContext& context) const;

    // `pattern` with the placeholders above replaced by `params`.
    static KCString Format(std::u16string_view pattern, std::span<const KCString> params);

  protected:
    ~KCErrorWithArgs() override;

  private:
    const KCMessageSource* source_;
    LONG id_;
    int severity_;
    std::vector<KCString> params_;
};

#endif  // PLATFORM_KESTRIN_KCMESSAGESOURCE_H_

// ZTXMessage: a message file, whose texts are addressed by number.
//
// A message file is a text file "<name>.<language>.msg" (UTF-8) in the
// framework's message folder or in a folder given.  Each line holds a
// number, blanks, and the text up to the end of the line; blank lines and
// lines that begin with "#" are passed over.  A number missing from the
// file of the chosen language is looked up in the "ENU" file.
//
// In a text, "%s" stands for the next argument (the empty text when there
// is none left) and "%%" for a percent sign; any other "%" stays.
#ifndef PLATFORM_ZTX_VALUES_ZTXMESSAGE_H_
#define PLATFORM_ZTX_VALUES_ZTXMESSAGE_H_

#include <array>
#include <concepts>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "KCString.h"
#include "WinTypes.h"
#include "ZTXTypes.h"

class ZTX_API ZTXMessage {
  public:
    // The language whose file fills in what another language's lacks.
    static constexpr char16_t kBaseLanguage[] = u"ENU";

    // `folder` empty: the framework's message folder (MessageFolder).
    ZTXMessage(const ZTXString& folder, const ZTXString& name, const ZTXString& language);
    ~ZTXMessage();
    ZTXMessage(const ZTXMessage&) = delete;
    ZTXMessage& operator=(const ZTXMessage&) = delete;

    // A file of the language or of the base language was read.
    bool IsValid() const;
    const ZTXString& GetName() const { return name_; }
    ZTXString GetLanguage() const;
    // Reads the file of another language.
    void SetLanguage(const ZTXString& language);

    // The text of message `number` with the arguments in place.  A number
    // that no file holds gives "<name> message <number>" followed by the
    // arguments in parentheses, so that nothing given is lost.
    ZTXString FetchMessage(LONG number, std::span<const ZTXString> arguments) const;
    template <class... Arguments>
    ZTXString FetchMessage(LONG number, const Arguments&... arguments) const;

    static ZTXString Format(std::u16string_view pattern, std::span<const ZTXString> arguments);

    // The framework's message folder: the environment variable
    // ZTX_MESSAGE_DIR when it is set and not empty, else the folder
    // "messages" beside the framework library.  UTF-8.
    static std::string MessageFolder();

  private:
    using Texts = std::map<LONG, ZTXString>;

    std::string FilePath(const ZTXString& language) const;
    static bool ReadFile(const std::string& path, Texts* texts);

    std::string folder_;
    ZTXString name_;
    mutable std::mutex mutex_;
    ZTXString language_;
    bool languageRead_ = false;
    bool baseRead_ = false;
    Texts texts_;      // of the language
    Texts baseTexts_;  // of the base language
};

// The text of one message argument.
inline ZTXString ZTXMessageArgument(std::u16string_view text) {
    return ZTXString(text);
}
inline ZTXString ZTXMessageArgument(const char16_t* text) {
    return text != nullptr ? ZTXString(text) : ZTXString();
}
inline ZTXString ZTXMessageArgument(const ZTXString& text) {
    return text;
}
inline ZTXString ZTXMessageArgument(const KCString& text) {
    return text.str();
}
template <std::integral Integer>
ZTXString ZTXMessageArgument(Integer value) {
    if constexpr (std::signed_integral<Integer>) {
        return KCString::FromInt(value).str();
    } else {
        return KCString::FromUInt(value).str();
    }
}

// The texts of a list of message arguments.
template <class... Arguments>
std::array<ZTXString, sizeof...(Arguments)> ZTXMessageArguments(const Arguments&... arguments) {
    return {ZTXMessageArgument(arguments)...};
}

template <class... Arguments>
ZTXString ZTXMessage::FetchMessage(LONG number, const Arguments&... arguments) const {
    const auto texts = ZTXMessageArguments(arguments...);
    return FetchMessage(number, std::span<const ZTXString>(texts));
}

#endif  // PLATFORM_ZTX_VALUES_ZTXMESSAGE_H_

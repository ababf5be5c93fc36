/*
 * Splits, joins and normalizes paths by searching their text for slashes and dots. Joining adds a
 * separator only where the folder lacks one, and the constructor, the change of folder and the
 * complete path all build on it. Only the complete path needs the process's current folder, and
 * only when the stored path is relative.
 */
#include "KCPath.h"

#include <unistd.h>

#include <cerrno>

#include <string>
#include <vector>

namespace {

KCString Join(const KCString& folder, const KCString& name) {
    if (folder.empty()) {
        return name;
    }
    KCString path = folder;
    if (path[path.length() - 1] != u'/') {
        path += u'/';
    }
    return path += name;
}

KCString CurrentFolder() {
    std::vector<char> buffer(4096);
    // ERANGE means the buffer is too short, so it doubles and tries again; after any other failure
    // the root stands in for the folder.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            return KCString(u"/");
        }
        buffer.resize(buffer.size() * 2);
    }
    return KCString::FromUTF8(buffer.data());
}

}  // namespace

KCPath::KCPath(const KCString& folder, const KCString& fileName) : path_(Join(folder, fileName)) {}

KCString KCPath::GetDirectory() const {
    const std::size_t slash = path_.view().rfind(u'/');
    return slash == std::u16string_view::npos ? KCString() : path_.Left(slash + 1);
}

KCString KCPath::GetFileName() const {
    const std::size_t slash = path_.view().rfind(u'/');
    return slash == std::u16string_view::npos ? path_ : path_.Mid(slash + 1);
}

KCString KCPath::GetExtension() const {
    const KCString name = GetFileName();
    // The last dot decides: "a.tar.gz" gives "gz", and ".profile" gives "profile".
    const std::size_t dot = name.view().rfind(u'.');
    return dot == std::u16string_view::npos ? KCString() : name.Mid(dot + 1);
}

void KCPath::SetFileName(const KCString& fileName) {
    path_ = GetDirectory() + fileName;
}

void KCPath::ChangeDirectory(const KCString& folder) {
    if (!IsAbsolute()) {
        path_ = Join(folder, path_);
    }
}

KCString KCPath::GetCompletePath() const {
    const KCString whole = IsAbsolute() ? path_ : Join(CurrentFolder(), path_);
    // The parts are views into `whole`, which must stay alive and unchanged until they are joined.
    std::vector<std::u16string_view> parts;
    const std::u16string_view text = whole.view();
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t end = text.find(u'/', from);
        if (end == std::u16string_view::npos) {
            end = text.size();
        }
        const std::u16string_view part = text.substr(from, end - from);
        // A ".." removes the part before it and is dropped at the root: "/a/./b//../c" becomes
        // "/a/c", and "/.." becomes "/".
        if (part == u"..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != u".") {
            parts.push_back(part);
        }
        from = end + 1;
    }
    KCString complete;
    for (const std::u16string_view part : parts) {
        complete += u'/';
        complete += part;
    }
    return complete.empty() ? KCString(u"/") : complete;
}

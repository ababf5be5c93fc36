/*
 * Loads one adapter library at a time and creates adapters through the entry function it exports.
 * Load must succeed before NewAdapter returns anything but null, and Unload makes the object ready
 * for another Load.
 */
#include "ZTXAdapterLibrary.h"

#include <dlfcn.h>
#include <sys/stat.h>

ZTXAdapterLibrary::~ZTXAdapterLibrary() {
    Unload();
}

bool ZTXAdapterLibrary::Load(const std::string& path, std::string* error) {
    if (IsLoaded()) {
        *error = "a library is loaded already: " + path_;
        return false;
    }
    // dlopen searches the system's folders for a bare name; a user means
    // the file here.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    struct stat status {};
    if (stat(file.c_str(), &status) != 0) {
        *error = path + ": no such file";
        return false;
    }
    // RTLD_NOW makes unresolved functions fail here rather than at their first call; RTLD_LOCAL
    // keeps the library's symbols from serving libraries loaded later.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror clears its message when read, so the result is kept and not asked for twice.
        const char* reason = dlerror();
        *error = path + ": cannot be loaded: " + (reason != nullptr ? reason : "unknown reason");
        return false;
    }
    void* entry = dlsym(handle, kEntryName);
    if (entry == nullptr) {
        dlclose(handle);
        *error = path + ": exports no " + kEntryName + ", so it is no adapter library";
        return false;
    }
    // The members are set after the last check, so a failed Load leaves the object as it was.
    handle_ = handle;
    entry_ = reinterpret_cast<Entry>(entry);
    path_ = path;
    return true;
}

ZTXAdapter* ZTXAdapterLibrary::NewAdapter() const {
    return entry_ != nullptr ? entry_() : nullptr;
}

void ZTXAdapterLibrary::Unload() {
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
    // entry_ points into the library, so it is cleared together with the handle. Clearing also
    // makes a second Unload, such as the destructor's, do nothing.
    handle_ = nullptr;
    entry_ = nullptr;
    path_.clear();
}

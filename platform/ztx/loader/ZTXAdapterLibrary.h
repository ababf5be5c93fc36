// ZTXAdapterLibrary: loads an adapter library and makes its adapters.
//
// An adapter library exports one function, DllNewAdapter, which takes no
// argument and gives a new adapter (null when memory runs out).  The
// adapters it gave must all be deleted before the library is unloaded.
#ifndef PLATFORM_ZTX_LOADER_ZTXADAPTERLIBRARY_H_
#define PLATFORM_ZTX_LOADER_ZTXADAPTERLIBRARY_H_

#include <string>

#include "ZTXTypes.h"

class ZTXAdapter;

class ZTX_API ZTXAdapterLibrary {
  public:
    static constexpr char kEntryName[] = "DllNewAdapter";

    ZTXAdapterLibrary() = default;
    // Unloads the library.
    ~ZTXAdapterLibrary();
    ZTXAdapterLibrary(const ZTXAdapterLibrary&) = delete;
    ZTXAdapterLibrary& operator=(const ZTXAdapterLibrary&) = delete;

    // Loads the library at `path` (a path without "/" is taken in the
    // current folder) and finds its entry; false with a message when the
    // file is missing, cannot be loaded, or has no DllNewAdapter.
    bool Load(const std::string& path, std::string* error);
    bool IsLoaded() const { return handle_ != nullptr; }
    const std::string& GetPath() const { return path_; }

    // A new adapter from the library, or null.
    ZTXAdapter* NewAdapter() const;
    void Unload();

  private:
    using Entry = ZTXAdapter* (*)();

    void* handle_ = nullptr;
    Entry entry_ = nullptr;
    std::string path_;
};

#endif  // PLATFORM_ZTX_LOADER_ZTXADAPTERLIBRARY_H_

/*
 * Checks that a library written to disk reads back the same through the Windows-style calls for
 * resources, type libraries and version blocks, and that bad input is refused with the right
 * error. SampleLibrary() supplies the content of the files and many of the expected values; the
 * others are spelled out in the tests and have to change with it. The fixture writes a file for
 * each of its tests and removes it afterwards, while the tests of faulty files make their own. The
 * last tests skip the file system and give ReadManagerLibrary a string of bytes, which must be
 * exactly one consistent container.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ComLibrary.h"
#include "ComSupport.h"
#include "ComText.h"
#include "SampleManagerLibrary.h"

namespace {

using com::testing::kOrderClass;
using com::testing::SampleLibrary;

std::u16string Wide(const std::string& text) {
    return com::FromUtf8(text).value_or(u"");
}

class ManagerLibraryFile : public ::testing::Test {
  protected:
    // Each test has a file of its own: the tests run as parallel processes.
    void SetUp() override {
        path_ = ::testing::TempDir() + "managers-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                std::to_string(::getpid()) + ".dll";
        ASSERT_TRUE(com::WriteManagerLibraryFile(path_, SampleLibrary()));
        widePath_ = Wide(path_);
    }
    void TearDown() override { std::remove(path_.c_str()); }
    std::string path_;
    std::u16string widePath_;
};

// A resource id is either a number below 65536 held in the pointer itself or a pointer to text.
// The check has to come first, since a number must not be read as an address: RT_RCDATA gives
// "10", a named resource its name.
std::string IdText(LPCWSTR id) {
    return IS_INTRESOURCE(id) ? std::to_string(reinterpret_cast<std::uintptr_t>(id))
                              : com::ToUtf8(id);
}

TEST_F(ManagerLibraryFile, ResourcesReadBackResourceByResource) {
    HMODULE module = LoadLibraryExW(widePath_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);

    std::vector<std::string> seen;
    // The callbacks are plain function pointers and cannot capture, so the vector's address
    // travels as the LONG_PTR argument. Both enumerations share it, which is why `seen` is cleared
    // in between.
    auto collect = reinterpret_cast<LONG_PTR>(&seen);
    ASSERT_TRUE(EnumResourceTypesW(
        module,
        [](HMODULE, LPWSTR type, LONG_PTR out) -> BOOL {
            reinterpret_cast<std::vector<std::string>*>(out)->push_back(IdText(type));
            return TRUE;
        },
        collect));
    EXPECT_EQ(seen, (std::vector<std::string>{"10", "23"}));

    seen.clear();
    ASSERT_TRUE(EnumResourceNamesW(
        module, RT_RCDATA,
        [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR out) -> BOOL {
            reinterpret_cast<std::vector<std::string>*>(out)->push_back(IdText(name));
            return TRUE;
        },
        collect));
    // Names come before numbers, the numbers in rising order. ORDERS is listed once although it
    // exists in two languages.
    EXPECT_EQ(seen, (std::vector<std::string>{"ORDERS", "100", "101", "250"}));

    std::vector<WORD> languages;
    // The name is asked for in lower case and listed in upper case: the lookup ignores case.
    ASSERT_TRUE(EnumResourceLanguagesW(
        module, RT_RCDATA, u"orders",
        [](HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR out) -> BOOL {
            reinterpret_cast<std::vector<WORD>*>(out)->push_back(language);
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&languages)));
    EXPECT_EQ(languages, (std::vector<WORD>{0x0407, 0x0409}));

    for (const com::Resource& expected : SampleLibrary().resources) {
        // `nameArgument` may point into this string, so it has to live to the end of the loop
        // body.
        std::u16string name = expected.name.IsNumber() ? u"" : expected.name.text;
        LPCWSTR nameArgument =
            expected.name.IsNumber() ? MAKEINTRESOURCEW(expected.name.number) : name.c_str();
        HRSRC found = FindResourceExW(module, MAKEINTRESOURCEW(expected.type.number), nameArgument,
                                      expected.language);
        ASSERT_NE(found, nullptr) << expected.data;
        HGLOBAL loaded = LoadResource(module, found);
        ASSERT_NE(loaded, nullptr);
        // LockResource gives a bare pointer without a length, so the size is asked for separately
        // and the data compared by length, not up to a zero byte.
        DWORD size = SizeofResource(module, found);
        EXPECT_EQ(std::string(static_cast<const char*>(LockResource(loaded)), size), expected.data);
    }
    // A number may also be written as "#" and its digits.
    EXPECT_NE(FindResourceExW(module, u"#10", u"#100", 0), nullptr);
    // No digits, a character that is not a digit, and two numbers above 65535, the largest a
    // 16-bit id can hold.
    for (const char16_t* wrong : {u"#", u"#x1", u"#70000", u"#1000000"}) {
        EXPECT_EQ(FindResourceExW(module, RT_RCDATA, wrong, 0), nullptr);
    }
    EXPECT_EQ(FindResourceExW(module, RT_RCDATA, MAKEINTRESOURCEW(100), 0x0409), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_LANG_NOT_FOUND);

    int calls = 0;
    // A callback that returns FALSE ends the enumeration after one call. The result is then FALSE
    // as well, and only the last error tells a stop from a failure.
    EXPECT_FALSE(EnumResourceNamesW(
        module, RT_RCDATA,
        [](HMODULE, LPCWSTR, LPWSTR, LONG_PTR out) -> BOOL {
            ++*reinterpret_cast<int*>(out);
            return FALSE;
        },
        reinterpret_cast<LONG_PTR>(&calls)));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_ENUM_USER_STOP);
    EXPECT_FALSE(EnumResourceNamesW(
        module, MAKEINTRESOURCEW(6),
        [](HMODULE, LPCWSTR, LPWSTR, LONG_PTR) -> BOOL { return TRUE; }, 0));
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);

    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ManagerLibraryFile, HandlesOfOtherOrFreedLibrariesAreRefused) {
    HMODULE first = LoadLibraryExW(widePath_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    HMODULE second = LoadLibraryExW(widePath_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The same file is loaded twice, yet a resource found through one handle belongs to that
    // handle and is refused with the other.
    HRSRC ofFirst = FindResourceExW(first, RT_RCDATA, MAKEINTRESOURCEW(100), 0);
    ASSERT_NE(ofFirst, nullptr);
    EXPECT_EQ(LoadResource(second, ofFirst), nullptr);
    EXPECT_EQ(SizeofResource(second, ofFirst), 0u);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
    EXPECT_TRUE(FreeLibrary(first));
    // From here `first` and `ofFirst` are stale on purpose. The calls must recognize that and fail
    // without reading through them.
    EXPECT_FALSE(FreeLibrary(first));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(FindResourceExW(first, RT_RCDATA, MAKEINTRESOURCEW(100), 0), nullptr);
    EXPECT_EQ(LoadResource(first, ofFirst), nullptr);
    EXPECT_FALSE(EnumResourceTypesW(
        first, [](HMODULE, LPWSTR, LONG_PTR) -> BOOL { return TRUE; }, 0));
    EXPECT_TRUE(FreeLibrary(second));
    // The file can be opened as data only; flags of 0 ask for a normal load and are refused.
    EXPECT_EQ(LoadLibraryExW(widePath_.c_str(), nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(ManagerLibraryFile, TypeLibraryReadsBackCoclassByCoclassAndFunctionByFunction) {
    com::Ptr<ITypeLib> library;
    ASSERT_EQ(LoadTypeLib(widePath_.c_str(), library.Out()), S_OK);
    const com::LibraryDescription expected = *SampleLibrary().typeLibrary;
    ASSERT_EQ(library->GetTypeInfoCount(), expected.types.size());
    com::BStr name;
    ASSERT_EQ(library->GetDocumentation(-1, name.Out(), nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(name.Text(), u"OrderLib");
    TLIBATTR* libraryAttributes = nullptr;
    ASSERT_EQ(library->GetLibAttr(&libraryAttributes), S_OK);
    EXPECT_EQ(libraryAttributes->wMajorVerNum, 2);
    library->ReleaseTLibAttr(libraryAttributes);

    int coclasses = 0;
    for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
        com::Ptr<ITypeInfo> info;
        ASSERT_EQ(library->GetTypeInfo(i, info.Out()), S_OK);
        TYPEATTR* attributes = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
        const com::TypeDescription& type = expected.types[i];
        EXPECT_EQ(attributes->typekind, type.kind);
        EXPECT_EQ(attributes->guid, type.guid);
        ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, name.Out(), nullptr, nullptr, nullptr),
                  S_OK);
        EXPECT_EQ(name.Text(), type.name);
        if (attributes->typekind == TKIND_COCLASS) {
            ++coclasses;
            ASSERT_EQ(attributes->cImplTypes, 1);
            HREFTYPE reference = 0;
            // The reference is a handle without meaning of its own; the ITypeInfo that gave it
            // turns it into the interface's description.
            ASSERT_EQ(info->GetRefTypeOfImplType(0, &reference), S_OK);
            com::Ptr<ITypeInfo> implemented;
            ASSERT_EQ(info->GetRefTypeInfo(reference, implemented.Out()), S_OK);
            // `implemented` holds indexes into the library's list of types, not ids.
            const com::TypeDescription& interfaceType = expected.types[type.implemented[0]];
            TYPEATTR* interfaceAttributes = nullptr;
            ASSERT_EQ(implemented->GetTypeAttr(&interfaceAttributes), S_OK);
            ASSERT_EQ(interfaceAttributes->cFuncs, interfaceType.functions.size());
            for (UINT f = 0; f < interfaceAttributes->cFuncs; ++f) {
                const com::FunctionDescription& function = interfaceType.functions[f];
                FUNCDESC* desc = nullptr;
                ASSERT_EQ(implemented->GetFuncDesc(f, &desc), S_OK);
                EXPECT_EQ(desc->memid, function.memberId);
                EXPECT_EQ(desc->invkind, function.invokeKind);
                EXPECT_EQ(desc->elemdescFunc.tdesc.vt, function.returnType);
                ASSERT_EQ(static_cast<std::size_t>(desc->cParams), function.parameters.size());
                for (SHORT p = 0; p < desc->cParams; ++p) {
                    EXPECT_EQ(desc->lprgelemdescParam[p].tdesc.vt, function.parameters[p].type);
                }
                ASSERT_EQ(implemented->GetDocumentation(desc->memid, name.Out(), nullptr, nullptr,
                                                        nullptr),
                          S_OK);
                EXPECT_EQ(name.Text(), function.name);
                implemented->ReleaseFuncDesc(desc);
            }
            EXPECT_EQ(info->GetRefTypeOfImplType(1, &reference), TYPE_E_ELEMENTNOTFOUND);
            implemented->ReleaseTypeAttr(interfaceAttributes);
            com::Ptr<ITypeInfo> outside;
            EXPECT_EQ(info->GetRefTypeInfo(99, outside.Out()), TYPE_E_ELEMENTNOTFOUND);
            EXPECT_FALSE(outside);
        }
        info->ReleaseTypeAttr(attributes);
    }
    // Guards against a loop that passed because it met no coclass and so skipped the checks
    // inside.
    EXPECT_EQ(coclasses, 2);
    com::Ptr<ITypeInfo> none;
    EXPECT_EQ(library->GetTypeInfo(4, none.Out()), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(library->GetDocumentation(4, name.Out(), nullptr, nullptr, nullptr),
              TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(library->GetDocumentation(-2, name.Out(), nullptr, nullptr, nullptr),
              TYPE_E_ELEMENTNOTFOUND);
    TYPEKIND kind = TKIND_ENUM;
    EXPECT_EQ(library->GetTypeInfoType(4, &kind), TYPE_E_ELEMENTNOTFOUND);
    ASSERT_EQ(library->GetTypeInfoType(2, &kind), S_OK);
    EXPECT_EQ(kind, TKIND_COCLASS);
    com::Ptr<ITypeInfo> byGuid;
    ASSERT_EQ(library->GetTypeInfoOfGuid(kOrderClass, byGuid.Out()), S_OK);
    ASSERT_EQ(byGuid->GetDocumentation(MEMBERID_NIL, name.Out(), nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(name.Text(), u"Order");
}

TEST_F(ManagerLibraryFile, VersionBlockReadsBackPartByPart) {
    DWORD handle = 7;
    DWORD size = GetFileVersionInfoSizeW(widePath_.c_str(), &handle);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(handle, 0u);
    // Whole 32-bit words keep the block aligned for the structures read from it. The byte count is
    // rounded up: 10 bytes would take (10 + 3) / 4 = 3 words.
    std::vector<std::uint32_t> block((size + 3) / 4);
    // Clears any older error, so that the code checked next comes from the call that is one byte
    // short.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(GetFileVersionInfoW(widePath_.c_str(), 0, size - 1, block.data()));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_TRUE(GetFileVersionInfoW(widePath_.c_str(), 0, size, block.data()));

    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    auto* fixed = static_cast<VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // A version has four 16-bit parts, two to a DWORD with the first in the upper half: 5.0 in the
    // MS word and 3165.7 in the LS word.
    EXPECT_EQ(fixed->dwFileVersionMS >> 16, 5u);
    EXPECT_EQ(fixed->dwFileVersionMS & 0xFFFF, 0u);
    EXPECT_EQ(fixed->dwFileVersionLS >> 16, 3165u);
    EXPECT_EQ(fixed->dwFileVersionLS & 0xFFFF, 7u);

    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length));
    // Two pairs of language and code page, two bytes a number. Written as hex digits, a pair names
    // its string table: 0x0409 and 0x04B0 give 040904B0.
    ASSERT_EQ(length, 8u);
    auto* pairs = static_cast<WORD*>(value);
    EXPECT_EQ(pairs[0], 0x0409);
    EXPECT_EQ(pairs[1], 0x04B0);
    EXPECT_EQ(pairs[2], 0x0407);
    EXPECT_EQ(pairs[3], 0x04E4);

    // Table and key are found in either case of letters, an empty value counts as found, and one
    // key has a different text in each table.
    const struct {
        const char16_t* path;
        const char16_t* text;
    } strings[] = {{u"\\StringFileInfo\\040904B0\\ZTXAdapterName", u"Tivano"},
                   {u"\\StringFileInfo\\040904b0\\ztxadaptername", u"Tivano"},
                   {u"\\StringFileInfo\\040904B0\\DllDependencies", u""},
                   {u"\\StringFileInfo\\040704E4\\ZTXAdapterName", u"Tivano DE"}};
    for (const auto& s : strings) {
        ASSERT_TRUE(VerQueryValueW(block.data(), s.path, &value, &length)) << com::ToUtf8(s.path);
        EXPECT_EQ(std::u16string(static_cast<char16_t*>(value)), s.text);
        // The length counts characters with the closing zero: six letters give 7, the empty text
        // gives 1.
        EXPECT_EQ(length, std::u16string_view(s.text).size() + 1);
    }
    // In order: an empty path, a doubled separator, an unknown key, a key only the other table
    // has, a digit that is not hexadecimal, a table without a key, a table name one character too
    // long, and a block without its entry.
    for (const char16_t* wrong :
         {u"", u"\\\\", u"\\StringFileInfo\\040904B0\\Missing",
          u"\\StringFileInfo\\040704E4\\DllDependencies",
          u"\\StringFileInfo\\0409G4B0\\ZTXAdapterName", u"\\StringFileInfo\\040904B0",
          u"\\StringFileInfo\\040904B0X\\ZTXAdapterName", u"\\VarFileInfo"}) {
        EXPECT_FALSE(VerQueryValueW(block.data(), wrong, &value, &length)) << com::ToUtf8(wrong);
    }
}

TEST(ManagerLibraryFiles, MissingMalformedOrIncompleteFilesGiveTheirErrors) {
    // Runs of the tests side by side on one machine each write their own.
    const std::string own = ::testing::TempDir() + std::to_string(::getpid()) + "-";
    std::u16string missing = Wide(own + "no-such-library.dll");
    EXPECT_EQ(LoadLibraryExW(missing.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileVersionInfoSizeW(missing.c_str(), nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    com::Ptr<ITypeLib> library;
    EXPECT_EQ(LoadTypeLib(missing.c_str(), library.Out()), TYPE_E_CANTLOADLIBRARY);

    const std::string bad = own + "not-a-container.dll";
    {
        com::ManagerLibrary sample = SampleLibrary();
        std::string bytes = com::WriteManagerLibrary(sample);
        bytes[3] = 'Q';
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before it is read.
        std::ofstream(bad, std::ios::binary) << bytes;
    }
    std::u16string wideBad = Wide(bad);
    EXPECT_EQ(LoadLibraryExW(wideBad.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_BAD_FORMAT);
    EXPECT_EQ(LoadTypeLib(wideBad.c_str(), library.Out()), TYPE_E_CANTLOADLIBRARY);

    // A valid container with nothing in it loads, but has no version block, no type library and no
    // types to list.
    const std::string bare = own + "bare.dll";
    ASSERT_TRUE(com::WriteManagerLibraryFile(bare, com::ManagerLibrary{}));
    std::u16string wideBare = Wide(bare);
    EXPECT_EQ(GetFileVersionInfoSizeW(wideBare.c_str(), nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    EXPECT_EQ(LoadTypeLib(wideBare.c_str(), library.Out()), TYPE_E_CANTLOADLIBRARY);
    HMODULE module = LoadLibraryExW(wideBare.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    EXPECT_FALSE(EnumResourceTypesW(
        module, [](HMODULE, LPWSTR, LONG_PTR) -> BOOL { return TRUE; }, 0));
    EXPECT_TRUE(FreeLibrary(module));
    std::remove(bad.c_str());
    std::remove(bare.c_str());
}

// Only a regular file is read as a library, and only up to the size a
// library may have: a pipe that no one writes, a device that never ends or
// a file far larger than any library is refused at once, without a wait
// or a reading without end.
TEST(ManagerLibraryFiles, WhatIsNoLibraryFileIsRefusedUnread) {
    const std::string own = ::testing::TempDir() + std::to_string(::getpid()) + "-";
    const std::string pipe = own + "pipe.dll";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string huge = own + "huge.dll";
    { std::ofstream(huge, std::ios::binary) << com::WriteManagerLibrary(SampleLibrary()); }
    // Extends the file to 2^36 bytes, 64 GiB, without writing them. It still begins with a good
    // container, so its size is what has to rule it out.
    ASSERT_EQ(::truncate(huge.c_str(), off_t{1} << 36), 0);
    for (const std::string& path : {pipe, std::string("/dev/zero"), huge, ::testing::TempDir()}) {
        SCOPED_TRACE(path);
        const std::u16string wide = Wide(path);
        EXPECT_EQ(LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_BAD_FORMAT);
        EXPECT_EQ(GetFileVersionInfoSizeW(wide.c_str(), nullptr), 0u);
        EXPECT_EQ(GetLastError(), ERROR_BAD_FORMAT);
        com::Ptr<ITypeLib> library;
        EXPECT_EQ(LoadTypeLib(wide.c_str(), library.Out()), TYPE_E_CANTLOADLIBRARY);
    }
    std::remove(pipe.c_str());
    std::remove(huge.c_str());
}

TEST(ManagerLibraryBytes, EveryCutContainerIsRefused) {
    std::string bytes = com::WriteManagerLibrary(SampleLibrary());
    com::ManagerLibrary read;
    std::string error;
    ASSERT_TRUE(com::ReadManagerLibrary(bytes, &read, &error)) << error;
    // Lengths from 0 up to one byte short all fail; the full length passed above, and one byte
    // more fails below. The container's size must therefore match exactly.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        EXPECT_FALSE(
            com::ReadManagerLibrary(std::string_view(bytes).substr(0, size), &read, &error))
            << size;
    }
    EXPECT_FALSE(com::ReadManagerLibrary(bytes + "x", &read, &error));
}

TEST(ManagerLibraryBytes, InconsistentContentIsRefused) {
    // Sends a library through the writer and back. The writer puts out the inconsistent content,
    // so it is the reader that must notice, and it must also give a reason.
    auto refused = [](const com::ManagerLibrary& library) {
        com::ManagerLibrary read;
        std::string error;
        return !com::ReadManagerLibrary(com::WriteManagerLibrary(library), &read, &error) &&
               !error.empty();
    };
    com::ManagerLibrary duplicate = SampleLibrary();
    // The same type, name and language twice would make a lookup ambiguous.
    duplicate.resources.push_back(duplicate.resources[0]);
    EXPECT_TRUE(refused(duplicate));
    com::ManagerLibrary outside = SampleLibrary();
    outside.typeLibrary->types[2].implemented = {9};
    EXPECT_TRUE(refused(outside));
    com::ManagerLibrary kind = SampleLibrary();
    // The TYPEKIND values run from 0 to 7.
    kind.typeLibrary->types[0].kind = static_cast<TYPEKIND>(8);
    EXPECT_TRUE(refused(kind));
    com::ManagerLibrary invoke = SampleLibrary();
    // The invoke kinds are single bits, 1, 2, 4 and 8; 3 joins two of them.
    invoke.typeLibrary->types[0].functions[0].invokeKind = static_cast<INVOKEKIND>(3);
    EXPECT_TRUE(refused(invoke));
    com::ManagerLibrary longName = SampleLibrary();
    longName.resources[1].name = com::ResourceId::Text(std::u16string(300, u'N'));
    EXPECT_TRUE(refused(longName));

    // Counts and lengths that claim more than the container holds.
    std::string bytes = com::WriteManagerLibrary(SampleLibrary());
    // Byte offsets of two 32-bit numbers in the written container; they must follow any change to
    // its layout.
    const std::size_t sectionCountAt = 10, firstLengthAt = 18;
    for (std::size_t at : {sectionCountAt, firstLengthAt}) {
        std::string patched = bytes;
        // The fourth byte of a number stored low byte first is its highest: 0x7F there claims at
        // least 0x7F000000, over two thousand million.
        patched[at + 3] = '\x7F';
        com::ManagerLibrary read;
        std::string error;
        EXPECT_FALSE(com::ReadManagerLibrary(patched, &read, &error)) << at;
    }
}

}  // namespace

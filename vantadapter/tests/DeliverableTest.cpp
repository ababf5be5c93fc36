// The deliverable as a host meets it: a file with version information, one
// export, the framework library as its one dependency of ours, and a
// library that loads, makes its adapter, and unloads again without a trace.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ZTXAdapter.h"
#include "ZTXAdapterLibrary.h"
#include "ZTXCollection.h"
#include "ZTXConnection.h"
#include "ZTXElfFile.h"
#include "ZTXVersionInfo.h"

namespace {

constexpr char kDeliverable[] = VANT_DELIVERABLE_PATH;

// The texts of a section's string table at each offset asked.
std::string TextAt(const std::vector<unsigned char>& table, std::uint64_t offset) {
    if (offset >= table.size()) {
        return {};
    }
    const char* text = reinterpret_cast<const char*>(table.data() + offset);
    return std::string(text, strnlen(text, table.size() - offset));
}

class DeliverableFile : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(file_.Open(kDeliverable, &error)) << error;
    }

    // The section of a type, with its string table.
    bool ReadWithTexts(std::uint32_t type, std::vector<unsigned char>* entries,
                       std::vector<unsigned char>* texts) {
        std::string error;
        for (const ZTXElfFile::Section& section : file_.GetSections()) {
            if (section.type == type) {
                return file_.ReadSection(section, entries, &error) &&
                       file_.ReadSection(file_.GetSections().at(section.link), texts, &error);
            }
        }
        return false;
    }

    ZTXElfFile file_;
};

TEST_F(DeliverableFile, ExportsDllNewAdapterAlone) {
    std::vector<unsigned char> symbols;
    std::vector<unsigned char> names;
    ASSERT_TRUE(ReadWithTexts(SHT_DYNSYM, &symbols, &names));
    std::vector<std::string> defined;
    for (std::size_t at = 0; at + sizeof(Elf64_Sym) <= symbols.size(); at += sizeof(Elf64_Sym)) {
        Elf64_Sym symbol;
        std::memcpy(&symbol, symbols.data() + at, sizeof symbol);
        if (symbol.st_shndx != SHN_UNDEF && ELF64_ST_BIND(symbol.st_info) != STB_LOCAL) {
            defined.push_back(TextAt(names, symbol.st_name));
        }
    }
    EXPECT_EQ(defined, std::vector<std::string>{"DllNewAdapter"});
}

TEST_F(DeliverableFile, NeedsTheFrameworkAndTheSystemsLibrariesOnly) {
    std::vector<unsigned char> dynamic;
    std::vector<unsigned char> names;
    ASSERT_TRUE(ReadWithTexts(SHT_DYNAMIC, &dynamic, &names));
    std::vector<std::string> needed;
    for (std::size_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic.size(); at += sizeof(Elf64_Dyn)) {
        Elf64_Dyn entry;
        std::memcpy(&entry, dynamic.data() + at, sizeof entry);
        if (entry.d_tag == DT_NEEDED) {
            needed.push_back(TextAt(names, entry.d_un.d_val));
        }
    }
    EXPECT_NE(std::find(needed.begin(), needed.end(), "libztx.so"), needed.end());
    for (const std::string& library : needed) {
        const bool system = library.starts_with("libstdc++") || library.starts_with("libgcc_s") ||
                            library.starts_with("libc.") || library.starts_with("libm.") ||
                            library.starts_with("ld-linux") || library.starts_with("libasan") ||
                            library.starts_with("libubsan");
        EXPECT_TRUE(library == "libztx.so" || system) << library;
    }
}

TEST_F(DeliverableFile, CarriesItsVersionInformation) {
    ZTXVersionInfo info;
    std::string error;
    ASSERT_TRUE(info.Read(kDeliverable, &error)) << error;
    ASSERT_NE(info.Find("ZTXAdapterName"), nullptr);
    EXPECT_EQ(*info.Find("ZTXAdapterName"), "Vantrel211");
    ASSERT_NE(info.Find("DllDependencies"), nullptr);
    EXPECT_EQ(*info.Find("DllDependencies"), "");
    ASSERT_NE(info.Find("FileVersion"), nullptr);
    EXPECT_FALSE(info.Find("FileVersion")->empty());
}

// Under the sanitizers a leak of any of these rounds fails the program.
TEST(Deliverable, LoadsMakesItsAdapterUnloadsAndLoadsAgain) {
    for (int round = 0; round < 3; ++round) {
        ZTXAdapterLibrary library;
        std::string error;
        ASSERT_TRUE(library.Load(kDeliverable, &error)) << error;
        {
            std::unique_ptr<ZTXAdapter> adapter(library.NewAdapter());
            ASSERT_NE(adapter, nullptr);
            EXPECT_EQ(adapter->GetName(), u"Vantrel211");
            EXPECT_EQ(ZTXAdapter::gGetInstance(u"Vantrel211"), adapter.get());
            // The entry routine opened the adapter's message file.
            EXPECT_EQ(adapter->vGetConnectProperty(u"User").GetDescription(),
                      u"User to log on as.");
            ZTXAdapter::gGetError(true);
            EXPECT_EQ(adapter->vNewConnection(u"c", u"/Host:nowhere"), nullptr);
            EXPECT_EQ(adapter->vNewConnection(u"c", u"/Hots:nowhere"), nullptr);
            EXPECT_EQ(ZTXAdapter::gGetError(true).GetNbStatus(), 2u);
        }
        EXPECT_EQ(ZTXAdapter::gGetInstance(u"Vantrel211"), nullptr);
        library.Unload();
        EXPECT_EQ(dlopen(kDeliverable, RTLD_NOW | RTLD_NOLOAD), nullptr)
            << "the library stays loaded after it was closed";
    }
}

}  // namespace

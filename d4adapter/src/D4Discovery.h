// D4Discovery: where a connection finds its manager libraries, and what it
// reads from each of them: the metadata documents among the library's
// resources, and the CLSIDs that its type library gives the managers and
// their classes.
#ifndef D4ADAPTER_SRC_D4DISCOVERY_H_
#define D4ADAPTER_SRC_D4DISCOVERY_H_

#include <string>
#include <string_view>
#include <vector>

#include "ComObjects.h"
#include "D4Faults.h"
#include "D4TableBuilder.h"
#include "KCString.h"

class ZTXConnection;

// A line of a library list that names a library.
struct D4LibraryListEntry {
    unsigned line;  // counted from 1
    KCString path;  // as written
    // The line holds a NUL byte, before which the system would read the
    // path alone.
    bool holdsNul = false;
};

// The manager libraries that a connection loads.  A relative folder, and a
// relative path in the list file, is taken from the deliverable's folder.
class D4LibrarySearch {
  public:
    static const char16_t kDefaultFolder[];  // "DQX"
    static const char16_t kListFile[];       // "dqx.lst"
    static const char16_t kExtension[];      // "dll"

    // `deliverablePath` is the file of the adapter's own library;
    // `folderText` names the folders to search, separated by ";" or ",",
    // each absolute or relative to the deliverable's folder.  A folder that
    // does not exist, or a path that is no folder, is a warning of
    // `faults`.
    D4LibrarySearch(const KCString& deliverablePath, const KCString& folderText, D4Faults& faults);

    // The folders named that exist; the single folder "DQX" beside the
    // deliverable, whether it exists or not, when `folderText` names none.
    const std::vector<KCString>& GetFolders() const { return folders_; }
    // The complete path of the last folder, which the message that no
    // manager was found names; GetFolders() must not be empty.
    KCString GetLastFolder() const;
    // The list file beside the deliverable, which decides alone what is
    // loaded when it exists.
    const KCString& GetListFile() const { return listFile_; }
    bool HasListFile() const;

    // The complete paths of the libraries to load, in order, each once (a
    // repeat is a warning of `faults`).  A list file decides alone: a line
    // that names no library that exists, or that holds a NUL byte, is a
    // fatal fault and is left out.  Without one, the files of the folders
    // whose extension is "dll" (letter case aside).
    std::vector<KCString> GetLibraries(D4Faults& faults) const;

  private:
    std::vector<KCString> ListedLibraries(D4Faults& faults) const;
    std::vector<KCString> FoundLibraries(D4Faults& faults) const;

    KCString deliverableFolder_;
    KCString listFile_;
    std::vector<KCString> folders_;
};

// The lines of a list file that name libraries: white space is trimmed,
// empty lines and lines that begin with "#", ";" or "//" are skipped, and
// the rest is UTF-8.  A line may be of any length.
std::vector<D4LibraryListEntry> D4ReadLibraryList(std::string_view bytes);

// A metadata document, where its library holds it, and the resource it
// came from, such as "100, language 0".
struct D4MetadataDocument {
    std::string_view bytes;
    ZTXString resource;

    bool operator==(const D4MetadataDocument&) const = default;
};

// A manager library loaded as data, and its metadata documents: every
// RCDATA resource named by a text or by a number from 100 to 199, in each
// of its languages, up to and including its last ">".  A resource without
// one is a document all the same, whole, which the reader then refuses: an
// empty or damaged document must not drop its managers without a word.
// The documents are the library's own bytes, valid while it stays loaded,
// so that reading them takes no copy of them.  Raises
// ZTXCOMExceptionWithStack when the library cannot be opened.
class D4MetadataLibrary {
  public:
    explicit D4MetadataLibrary(const KCString& libraryPath);
    ~D4MetadataLibrary();
    D4MetadataLibrary(const D4MetadataLibrary&) = delete;
    D4MetadataLibrary& operator=(const D4MetadataLibrary&) = delete;

    const std::vector<D4MetadataDocument>& GetDocuments() const { return documents_; }

  private:
    HMODULE module_;
    std::vector<D4MetadataDocument> documents_;
};

// Reads the library's documents into new managers appended to `managers`;
// a document that cannot be read is a fatal fault of `faults`.  The
// managers and classes get the CLSIDs of the coclasses that `coclasses`
// reads, and a manager that lacks its coclass or one of its classes' is
// left out, as a fault, before its classes are made.
void LoadMetaInformation(ZTXConnection& connection, const ZTXString& libraryPath,
                         D4TableBuilder::Managers& managers, D4Faults& faults,
                         D4TableBuilder::ReadCoclasses coclasses);

// A coclass that implements exactly one interface with the method
// "initialize(BSTR)" stands for a manager; one that implements exactly one
// interface, for a class.  COM failures raise ZTXCOMExceptionWithStack.
bool IsManager(ITypeInfo* coclass, UINT implemented);
bool IsClass(ITypeInfo* coclass, UINT implemented);

// Appends to `coclasses` those of the library's type library that stand for
// managers and classes.  COM failures raise ZTXCOMExceptionWithStack; what
// was read before stays.
void D4ReadCoclasses(const ZTXString& libraryPath, D4Coclasses& coclasses);

#endif  // D4ADAPTER_SRC_D4DISCOVERY_H_

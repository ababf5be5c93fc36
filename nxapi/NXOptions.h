// Options of the client API.
//
// From the environment: REZEZUVIV_OPTIONS, read once when the library is
// loaded, names the call-log file and the profiling file and can prefer the
// COM middleware.  Its text is read by the core library's command-line
// parser: an option is a word that begins with "/" or "-", its value follows
// the first ":", names are compared without regard to case, a switch is the
// bare option ("/UseCOM"), a value with blanks stands between double quotes,
// and words that are not options (a leading program name, say) are passed
// over.  Example: /LogFile:"/var/log/nx-%s.log" -COM
// An option of another name is ignored, but said once on the error stream
// when the library is loaded: a mistyped /LogFil would otherwise leave the
// user waiting for a call log that never comes.
//
// From NXSetOptions: "Key=Value;Key=Value" switches of the SQL middleware and
// profiling columns; a key that a call does not name keeps its value, so
// calls accumulate.  NXSetOptions takes no lock: set options before other
// threads use the API.
#ifndef NXAPI_NXOPTIONS_H_
#define NXAPI_NXOPTIONS_H_

#include <atomic>
#include <ostream>
#include <string_view>
#include <vector>

#include "KCString.h"
#include "WinTypes.h"

struct NXEnvironmentOptions {
    // LogFile through NXBuildLogFileName; empty: no call log.
    KCString logFileName;
    // ProfilingFile through NXBuildLogFileName; empty: no profiling.
    KCString profilingFileName;
    // UseCOM or COM is present: prefer the COM middleware.
    bool useCOM = false;
    // The names of the options given that are none of the above, each once,
    // in the order given.
    std::vector<KCString> unknownNames;
};

// Reads an options text as REZEZUVIV_OPTIONS is read; `processIdentity`
// replaces "%s" in the file names.
NXEnvironmentOptions NXReadEnvironmentOptions(const KCString& text,
                                              const KCString& processIdentity);

// Writes one line per unknown option name of `options` to `err`.
void NXSayUnknownOptions(const NXEnvironmentOptions& options, std::ostream& err);

// The identity of a process in file names: the executable's file name (after
// the last "/" or "\"), without an extension of three characters and its dot
// when the name is longer than that, then "-" and the process id in decimal.
// "/usr/bin/host.exe" with id 1234 gives "host-1234"; "/usr/bin/ztxhost"
// gives "ztxhost-1234".
KCString NXProcessIdentity(std::string_view executablePath, DWORD processId);
// The identity of this process.
KCString NXProcessIdentity();

// `configured` with its first "%s" replaced by `processIdentity`; a name
// without "%s" stands as it is, and a second "%s" stays.
KCString NXBuildLogFileName(const KCString& configured, const KCString& processIdentity);

// Set from REZEZUVIV_OPTIONS when the library is loaded, before any entry
// point can run, and fixed afterwards; read them only once loading is done.
extern KCString glbLogFileName;
extern KCString glbProfilingFileName;
extern bool glbUseCOM;

// The switches of NXSetOptions, read by the SQL middleware.
extern std::atomic<bool> glbSQLManagedTrnPragma;  // SQLManagedTrn; false at load
// NullPointer: what the SQL middleware gives back for a record id or object
// reference of 0; -1 at load.
extern std::atomic<int> glbNullPtrPragma;
extern std::atomic<bool> glbSimpleCursorFields;    // SimpleCursorFields; false at load
extern std::atomic<bool> glbDisableCursorOrderBy;  // DisableCursorOrderBy; false at load
// CommErrorToSessionCallback: a session's communication error goes to its own
// event callback, when it has one; false at load.
extern std::atomic<bool> glbCommErrorToSessionCB;

#endif  // NXAPI_NXOPTIONS_H_

// The host's command line and run.
//
//     ztxhost [--steps FILE] [--timeout MS] [--password-file FILE] [--delta-file FILE]
//             LIBRARY [STEP]...
//
// Loads the adapter library, makes its adapter, and runs the steps of the
// file ("-": the standard input), then those given as arguments, each
// argument one step line (StepLine.h).  Without steps it runs "info" and
// "properties".  The step names are checked before anything runs.
// --timeout gives the milliseconds a request to a server may take (30000
// when not given, 0 for no limit); the connect steps pass it on.
// --password-file (else the environment variable ZTXHOST_PASSWORD, else what
// the user types at `prompt`) gives the value of the adapter's secret
// connect properties that a connect step leaves out, so that a password need
// not stand on the command line.
// --delta-file names the delta-properties file of the delta steps
// (DeltaFile.h).
//
// The host initialises COM on its thread for the run, and refuses to start
// when the registry file that ZTX_REGISTRY_FILE names cannot be read.
//
// Exit status: 0 when every step ran, 1 when the library could not be
// loaded or a step failed (the run stops there), 2 when the command line or
// a step is written wrongly.  SIGINT, SIGTERM or SIGHUP end the host at
// once, but while a commit runs: that one runs to its end and says how it
// ended, then the run stops with 128 plus the signal's number (130 for
// SIGINT).  Within changes, such a signal ends the run with 128 plus its
// number and says where it left the delta file: where it was until the
// listing is taken by the output's reader and the file written back.
#ifndef TOOLS_ZTXHOST_HOSTRUN_H_
#define TOOLS_ZTXHOST_HOSTRUN_H_

#include <ostream>
#include <string>
#include <vector>

#include "TerminalSecret.h"

namespace ztxhost {

// `arguments` without the program's name; `prompt` empty when nobody can be
// asked for a password; `outDescriptor` the file descriptor `out` writes
// to, -1 when it writes to none.
int RunHost(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
            const toolsecrets::SecretPrompt& prompt = {}, int outDescriptor = -1);

}  // namespace ztxhost

#endif  // TOOLS_ZTXHOST_HOSTRUN_H_

// The signal section of the stand-in's catalogue: the server's list of
// signals and their arguments, and the types those arguments use.
#ifndef SQLMIDDLEWARE_TESTS_SIGNALCATALOGUEFIXTURE_H_
#define SQLMIDDLEWARE_TESTS_SIGNALCATALOGUEFIXTURE_H_

#include "ScriptedEngine.h"
#include "WinTypes.h"

namespace sqlmwtest {

// The type numbers of the signals' arguments.
inline constexpr LONG kSignalTextType = 41;
inline constexpr LONG kSignalIntType = 42;

// The texts the signal catalogue is read with.
inline constexpr char16_t kListSignals[] = u"CALL ListSignals( PublicOnly: FALSE )";
inline constexpr char16_t kListSignalsOfOldServers[] = u"CALL ListSignals()";
inline constexpr char16_t kListSignalArgs[] = u"CALL ListSignalArgs( SignalName: :SignalName )";

// "CALL ListTypes()" with a text type and an integer type.
void RegisterSignalTypes(standin::ScriptedEngine& engine);

// The server's signals, listed out of name order:
//   LowStock  public   item (text, mandatory), threshold (int, mandatory),
//                      levels (int array)
//   Overdue   public   no argument
//   alarm     public   level (int, mandatory)
//   Audit     private  who (text)
void RegisterSignalCatalogue(standin::ScriptedEngine& engine);

}  // namespace sqlmwtest

#endif  // SQLMIDDLEWARE_TESTS_SIGNALCATALOGUEFIXTURE_H_

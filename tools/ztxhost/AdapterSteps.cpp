// Steps about the adapter itself: what it is and what it offers.
#include <sstream>

#include "Printer.h"
#include "StepTable.h"
#include "ZTXCollection.h"

namespace ztxhost {

namespace {

StepResult PrintInfo(HostSession& session, const StepLine&) {
    std::ostream& out = session.Out();
    const ZTXAdapter& adapter = session.GetAdapter();
    out << "Adapter " << Utf8(adapter.GetName()) << " from " << session.GetLibraryPath() << '\n';

    out << "  Version information, read from the file before it was loaded:\n";
    // These entries belong to the session rather than the adapter object, which is why they can be
    // set against what the loaded adapter says of itself below.
    const ZTXVersionInfo& info = session.GetVersionInfo();
    if (info.GetEntries().empty()) {
        out << "    none\n";
    }
    for (const auto& [key, value] : info.GetEntries()) {
        std::string line = "    " + key;
        // Values line up at column 21, counting the four blanks of indent: a key of 14 letters
        // makes 18 characters and gets three blanks. A longer key still gets one blank, so key and
        // value never run together.
        line.resize(std::max<std::size_t>(line.size() + 1, 21), ' ');
        out << line << (value.empty() ? "(none)" : value) << '\n';
    }
    const std::string* declaredName = info.Find("ZTXAdapterName");
    // The comparison is exact, so names that differ in case alone count as different. A file
    // without this entry gives a null pointer and no remark.
    if (declaredName != nullptr && *declaredName != Utf8(adapter.GetName())) {
        out << "  The file names the adapter " << *declaredName
            << ", but it registered itself under its own name.\n";
    }

    std::ostringstream offers;
    const std::pair<bool, const char*> capabilities[] = {
        {adapter.vIsReadable(), "reading"},
        {adapter.vIsWritable(), "writing"},
        {adapter.vHasBatchSupport(), "batches"},
        {adapter.vHasViewSupport(), "views"},
        {adapter.vHasDeltaSupport(), "deltas"},
        {adapter.vCommitOnErrors(), "commits despite errors"},
    };
    for (const auto& [offered, word] : capabilities) {
        if (offered) {
            // The stream's write position is zero until the first word is in, so only later words
            // get a comma: reading and views give "reading, views".
            offers << (offers.tellp() == 0 ? "" : ", ") << word;
        }
    }
    out << "  Offers " << (offers.tellp() == 0 ? "nothing" : offers.str()) << '\n';
    return StepResult::kDone;
}

void PrintProperties(std::ostream& out, const char* heading,
                     const ZTXCollection<ZTXProperty>& properties) {
    out << heading << " (" << properties.GetNbElement() << ")\n";
    for (const ZTXProperty& property : properties) {
        PrintProperty(out, property);
    }
}

StepResult PrintAllProperties(HostSession& session, const StepLine&) {
    ZTXAdapter& adapter = session.GetAdapter();
    // As the framework's dialogs do, the adapter first fills in what it
    // computes, such as the choices of a property.
    ZTXCollection<ZTXProperty> connect = adapter.vGetConnectProperties();
    // The evaluation works on the local collection that is printed afterwards. If it fails, the
    // step stops before either list is shown. The delta properties further down are printed as the
    // adapter returns them, without such an evaluation.
    if (!session.Report("The connect properties cannot be shown",
                        adapter.vEvalConnectProperties(connect))) {
        return StepResult::kFailed;
    }
    PrintProperties(session.Out(), "Connect properties", connect);
    session.Out() << '\n';
    PrintProperties(session.Out(), "Delta properties", adapter.vGetDeltaProperties());
    return StepResult::kDone;
}

}  // namespace

// The step functions are local to this source, so other code reaches them through the entries
// added here.
void RegisterAdapterSteps(StepTable& table) {
    table.Add({"info", "", "the adapter's name, version information and capabilities", PrintInfo});
    table.Add({"properties", "",
               "the connect and delta properties with their defaults and descriptions",
               PrintAllProperties});
}

}  // namespace ztxhost

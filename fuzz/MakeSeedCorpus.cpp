// Writes the seed corpus of every fuzz target from the encoders, so that the
// fuzzers start from well-formed fields of every version:
//   sqlclient_fuzz_seeds <directory>
// makes <directory>/<target>/<seed> files (the first byte of each selects
// the peer version, see FuzzFrame.h).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzFrame.h"
#include "KCValues.h"
#include "SQLCLIDefinitions.h"
#include "SQLCLIError.h"
#include "SQLValueSamples.h"
#include "SQLWire.h"

namespace {

namespace fs = std::filesystem;

// Turns frames into seed files of the form the fuzz targets take: one selector byte, then the
// payload.
class SeedWriter {
  public:
    explicit SeedWriter(fs::path root) : root_(std::move(root)) {}

    // Writes the payload of `frame` after the selector of its version.
    void Write(const std::string& target, const std::string& name, const SQLSocketBuffer& frame) {
        fs::create_directories(root_ / target);
        std::ofstream out(root_ / target / (name + "-v" + std::to_string(frame.GetPeerVersion())),
                          std::ios::binary);
        // The selector is the version's index in kVersions, not the version itself: version 13 is
        // stored as 6, which VersionOf turns back into 13, while the file name ends in "-v13".
        char selector = static_cast<char>(fuzzframe::SelectorOf(frame.GetPeerVersion()));
        out.write(&selector, 1);
        // The frame's own header is left out because fuzzframe::Load places the payload behind the
        // header of a new frame.
        out.write(reinterpret_cast<const char*>(frame.Data() + KCSocketBuffer::kHeaderSize),
                  static_cast<std::streamsize>(frame.Length() - KCSocketBuffer::kHeaderSize));
    }

  private:
    fs::path root_;
};

// Builds a tree two levels below its root: 1037 holds a null entry and -5, and -5 holds 6. One
// seed thus covers a null among nested errors, a negative code and three severities.
SQLErrorPtr NestedError() {
    SQLErrorPtr error = new SQLCLIError(1037, KCString(u"outer"), SQLErrorI::SEV_GRAVE);
    SQLErrorPtr inner = new SQLCLIError(-5, KCString(u"inner"), SQLErrorI::SEV_WARNING);
    inner->GetTrnErrors().push_back(new SQLCLIError(6, KCString(u"deep"), SQLErrorI::SEV_ERROR));
    error->GetTrnErrors().push_back(SQLErrorPtr());
    error->GetTrnErrors().push_back(inner);
    return error;
}

// Each frame is written in the order in which its fuzz target reads, so a change to a target's
// reading order needs the same change here.
void WriteSeeds(SeedWriter& seeds, ULONG version) {
    const std::vector<SQLValue> values = SampleValuesOfEveryKind();
    SQLValue nullText(SQLValueI::KCSTRING);
    nullText.SetNull(true);

    SQLSocketBuffer valueFrame(1016, version);
    // The count and the values after it form the list that the target takes first with
    // UnstreamValueList.
    valueFrame << static_cast<ULONG>(values.size());
    for (const SQLValue& value : values) {
        StreamSQLValueWiKind(valueFrame, value);
    }
    // The target creates its column from the kind just read, so the value without kind must
    // directly follow one of the same kind.
    for (const SQLValue& value : values) {
        StreamSQLValueWiKind(valueFrame, value);
        StreamSQLValueWoKind(valueFrame, value);
    }
    // A null string takes the target through its binding branch with the null flag set, where the
    // flag must agree with the column.
    StreamSQLValueWiKind(valueFrame, nullText);
    StreamSQLValueWoKind(valueFrame, nullText);
    seeds.Write("value_decoder", "every-kind", valueFrame);

    SQLSocketBuffer errorFrame(1016, version);
    // The null after the tree gives the target's loop a second round, in which a good read yields
    // no error object.
    errorFrame << NestedError() << SQLErrorPtr();
    seeds.Write("error_decoder", "nested", errorFrame);

    SQLCLIParamDef paramDef(KCString(u"TrnName"), SQLValueI::KCSTRING);
    SQLCLIColumnDef columnDef(KCString(u"id"), SQLValueI::LONG, SQLColumnDefI::FLAG_ID);
    SQLCLIColumnDef moneyDef(KCString(u"Amount"), SQLValueI::KCDOUBLE, SQLColumnDefI::FLAG_MONEY);
    SQLSocketBuffer definitionFrame(1016, version);
    // Four counted lists, matching the target's four ReadList calls: parameter definitions, column
    // definitions, parameters, columns. The definition objects also serve as the entries of the
    // last two.
    definitionFrame << ULONG{1} << &paramDef << ULONG{2} << &columnDef << &moneyDef;
    definitionFrame << ULONG{1} << &paramDef << ULONG{2} << &moneyDef << &columnDef;
    seeds.Write("definition_decoder", "lists", definitionFrame);

    KCTimeZoneInfo info(-60, KCString(u"W. Europe Standard Time"), KCSystemTime{0, 10, 0, 5, 3}, 0,
                        KCString(u"W. Europe Daylight Time"), KCSystemTime{0, 3, 0, 5, 2}, -60,
                        KCString(u"Berlin"));
    SQLSocketBuffer contextFrame(1016, version);
    contextFrame << KCFormatContext();
    seeds.Write("format_context_decoder", "default", contextFrame);
    SQLSocketBuffer zoneFrame(1016, version);
    zoneFrame << KCFormatContext(KCString(u"DEU"), KCString(u"dd.MM.yyyy"), KCTimeZone(info, true));
    seeds.Write("format_context_decoder", "zone", zoneFrame);

    // Two whole reply frames in a row, as a connection carries them.
    SQLSocketBuffer reply(1016, version);
    // Error, column list, then rows, as DecodeReply reads them. Rows carry no kinds, so each must
    // follow the columns' order and kinds: a LONG, then a KCDOUBLE. The last row holds 2 and 3.0.
    reply << NestedError() << ULONG{2} << &columnDef << &moneyDef;
    for (int row = 0; row < 3; ++row) {
        StreamSQLValueWoKind(reply, SQLValue::Of<SQLValueI::LONG>(row));
        StreamSQLValueWoKind(reply, SQLValue::Of<SQLValueI::KCDOUBLE>(KCDouble(row * 1.5)));
    }
    SQLSocketBuffer stream(1016, version);
    // Copies each reply from its first byte, header included. SeedWriter::Write later drops only
    // the header of `stream`, so both inner frames stay whole for the socket reader.
    stream.Write(reply.Data(), reply.Length());
    stream.Write(reply.Data(), reply.Length());
    seeds.Write("frame_reader", "replies", stream);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    SeedWriter seeds{fs::path(argv[1])};
    // Six files per version, 42 for the seven versions; the version suffix in the names keeps one
    // round from overwriting another.
    for (ULONG version : fuzzframe::kVersions) {
        WriteSeeds(seeds, version);
    }
    return 0;
}

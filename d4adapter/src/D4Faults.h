// D4Faults: what a connection's discovery of its manager libraries finds
// wrong, gathered and told one line a kind of fault.  A library list may
// name a hundred thousand libraries that do not exist, and a library may
// describe a hundred thousand classes: a line each would bury the error
// list, and take longer to write than the discovery itself.
//
// A fault met once keeps its own line.  A kind that has a message for
// several of them in one place (a library, the library list) tells the
// faults of its first place in that message, with the count and the first
// names; what is met beyond, in other places or of a kind without such a
// message, is added to the line as a count with the first names.
#ifndef D4ADAPTER_SRC_D4FAULTS_H_
#define D4ADAPTER_SRC_D4FAULTS_H_

#include <cstddef>
#include <vector>

#include "WinTypes.h"
#include "ZTXStatus.h"
#include "ZTXTypes.h"

class D4Faults {
  public:
    // The names a line gives at most.
    static constexpr std::size_t kNamed = 5;
    // The kind of a status that reading a library raised.
    static constexpr LONG kRaised = 0;

    // Counts a fault of kind `kind` (the message of a fault alone) at
    // `place`.  `several` is the message that tells several faults of the
    // kind in one place, with the place, the count and the names, or 0.
    // `single` makes the status of the fault alone, and `name` its name
    // among several; each is made only while it may be told.
    template <class Single, class Name>
    void Add(LONG kind, LONG several, const ZTXString& place, Single single, Name name);

    // Puts one status a kind on the global error list, in the order the
    // kinds were first met, and forgets them.
    void Report();

  private:
    // The first kNamed distinct names of some faults, and whether there
    // are others.
    struct Names {
        std::vector<ZTXString> first;
        bool others = false;

        template <class Name>
        void Keep(Name name);
        ZTXString List() const;
    };
    struct Kind {
        LONG kind = 0;
        LONG several = 0;
        ZTXString place;  // the first
        ZTXStatus first;
        unsigned long count = 0;  // at the first place
        Names names;
        unsigned long more = 0;  // beyond
        Names moreNames;

        // The status that tells them all.
        ZTXStatus Status() const;
    };

    Kind* Find(LONG kind);

    std::vector<Kind> kinds_;
};

template <class Name>
void D4Faults::Names::Keep(Name name) {
    if (others) {
        return;
    }
    ZTXString made = name();
    for (const ZTXString& kept : first) {
        if (kept == made) {
            return;
        }
    }
    if (first.size() < kNamed) {
        first.push_back(std::move(made));
    } else {
        others = true;
    }
}

template <class Single, class Name>
void D4Faults::Add(LONG kind, LONG several, const ZTXString& place, Single single, Name name) {
    Kind* found = Find(kind);
    if (found == nullptr) {
        kinds_.push_back({kind, several, place, single(), 1, {}, 0, {}});
        if (several != 0) {
            kinds_.back().names.Keep(name);
        }
        return;
    }
    if (found->several != 0 && place == found->place) {
        ++found->count;
        found->names.Keep(name);
    } else {
        ++found->more;
        if (found->several != 0) {
            found->moreNames.Keep([&place] { return place; });
        } else {
            found->moreNames.Keep(name);
        }
    }
}

#endif  // D4ADAPTER_SRC_D4FAULTS_H_

// SQLSortedVector: the SQL client's sorted pointer vectors, with the policy
// that decides what CmpByName compares.  The owners of definitions,
// parameters and columns keep one as a name index beside their vector in the
// server's order.
#ifndef SQLCLIENT_SQLSORTEDVECTOR_H_
#define SQLCLIENT_SQLSORTEDVECTOR_H_

#include <algorithm>
#include <type_traits>

#include "KCContainers.h"
#include "KCString.h"

// A policy names the key of an element (Key) and orders two keys (Compare,
// below 0, 0 or above 0).  SQLCmpNoCase: the names that GetName gives,
// ignoring letter case.
struct SQLCmpNoCase {
    template <class E>
    static const KCString& Key(const E* element) {
        return element->GetName();
    }
    static int Compare(const KCString& a, const KCString& b) {
        return a.Compare(b, KCString::kNoCase);
    }
};

template <class P, class Policy>
requires std::is_pointer_v<P>
class SQLSortedVector : public KCSortedVector<P, bool (*)(P, P)> {
    using Base = KCSortedVector<P, bool (*)(P, P)>;

  public:
    SQLSortedVector() : Base(&CmpByName) {}

    static bool CmpByName(P a, P b) { return Policy::Compare(Policy::Key(a), Policy::Key(b)) < 0; }

    // Builds the index of `elements` in their order: the first of several
    // elements whose names compare equal is the one the index keeps.  One
    // sort, not an insertion apiece: a statement may have hundreds of
    // thousands of parameters (a condition's constants), which insertions
    // in the middle would move the square of their number of times.
    void Build(const KCPointerVector<P>& elements) {
        this->reserve(this->size() + elements.size());
        for (P element : elements) {
            this->push_back(element);
        }
        std::stable_sort(this->begin(), this->end(), &CmpByName);
        this->erase(std::unique(this->begin(), this->end(),
                                [](P a, P b) {
                                    return Policy::Compare(Policy::Key(a), Policy::Key(b)) == 0;
                                }),
                    this->end());
    }

    // The element whose name compares equal to `name`, or null.
    P Find(const KCString& name) const {
        P const* first = this->begin();
        std::size_t length = this->size();
        while (length > 0) {
            std::size_t half = length / 2;
            if (Policy::Compare(Policy::Key(first[half]), name) < 0) {
                first += half + 1;
                length -= half + 1;
            } else {
                length = half;
            }
        }
        if (first != this->end() && Policy::Compare(Policy::Key(*first), name) == 0) {
            return *first;
        }
        return nullptr;
    }
};

#endif  // SQLCLIENT_SQLSORTEDVECTOR_H_

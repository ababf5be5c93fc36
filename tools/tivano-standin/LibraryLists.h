// The batches of a library list, as a library of the back end hands them
// out: a call with the call identifier 0 and "N" opens a new set, numbers
// it and answers its first elements; a call with that identifier and "N"
// answers the next ones; a batch says "Y" when it holds the set's last
// element, and the set is then forgotten; "T" drops a set whose rest is no
// longer wanted.
#ifndef TOOLS_TIVANO_STANDIN_LIBRARYLISTS_H_
#define TOOLS_TIVANO_STANDIN_LIBRARYLISTS_H_

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ComSupport.h"
#include "MetadataModel.h"

namespace tivano {

class LibraryListServer {
  public:
    using Elements = std::vector<com::Ptr<IDispatch>>;

    // `source` gives the elements of each new set.
    explicit LibraryListServer(std::function<Elements()> source);

    struct Batch {
        int callId = 0;
        std::u16string setComplete;  // "Y" or "N"
        Elements elements;
    };
    // The answer to one call.  An identifier of no open set, and a text
    // other than "N" and "T", throw a Java exception.
    Batch Answer(int setSize, int callId, const std::u16string& setComplete);

    // The sets opened and not yet finished or dropped.
    std::size_t OpenSets() const { return open_.size(); }

  private:
    struct Set {
        Elements elements;
        std::size_t next = 0;
    };

    std::function<Elements()> source_;
    std::map<int, Set> open_;
    int lastId_ = 0;
};

// The result object of a library list of `result` (a class of `manager`
// with the members "CallID", "SetComplete" and an object member whose class
// holds one vector member): the batch's identifier, its text and its
// elements.
com::Ptr<IDispatch> NewLibraryListResult(const ManagerDescription& manager,
                                         const std::u16string& result,
                                         const LibraryListServer::Batch& batch);
// The class of the elements that a library list of `result` hands out;
// empty when `result` is no such class of `manager`.
std::u16string LibraryListElementClass(const ManagerDescription& manager,
                                       const std::u16string& result);

}  // namespace tivano

#endif  // TOOLS_TIVANO_STANDIN_LIBRARYLISTS_H_

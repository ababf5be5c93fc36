// A server of the face that runs in this process, as a client of the same
// process finds it: a local atom named after the server, and the flyweight
// maker that gives the face's database manager for its class number.
#ifndef TOOLS_VANTREL_STANDIN_DCOM_INPROCESSSERVER_H_
#define TOOLS_VANTREL_STANDIN_DCOM_INPROCESSSERVER_H_

#include "ComThreads.h"
#include "DcomFace.h"
#include "KCString.h"

namespace standin::dcom {

class InProcessServer {
  public:
    // Named `serverName` for as long as the object lives.
    InProcessServer(const DcomFace& face, const KCString& serverName);
    ~InProcessServer();
    InProcessServer(const InProcessServer&) = delete;
    InProcessServer& operator=(const InProcessServer&) = delete;

  private:
    const ATOM atom_;
};

}  // namespace standin::dcom

#endif  // TOOLS_VANTREL_STANDIN_DCOM_INPROCESSSERVER_H_

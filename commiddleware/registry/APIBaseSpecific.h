// The root of the client objects that a manager makes (servers, sessions,
// transactions, cursors, services, signals, SQL statements): they remember
// their maker.
#ifndef COMMIDDLEWARE_REGISTRY_APIBASESPECIFIC_H_
#define COMMIDDLEWARE_REGISTRY_APIBASESPECIFIC_H_

#include "registry/APIBase.h"

class APIManager;

class APIBaseSpecific : public APIBase {
  public:
    // Null until a manager claims the object (APIManager::SetApiMgrP).
    APIManager* GetApiMgrP() const { return apiMgrP_; }

  private:
    friend class APIManager;
    APIManager* apiMgrP_ = nullptr;
};

#endif  // COMMIDDLEWARE_REGISTRY_APIBASESPECIFIC_H_

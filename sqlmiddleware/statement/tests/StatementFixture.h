// What the statement tests share: a session on the stand-in's scripted
// engine whose catalogue is tasks.standin, downloaded whole before each
// test, which prepares every statement of the builders as it is and
// refuses a FROM clause that names no class.
#ifndef SQLMIDDLEWARE_STATEMENT_TESTS_STATEMENTFIXTURE_H_
#define SQLMIDDLEWARE_STATEMENT_TESTS_STATEMENTFIXTURE_H_

#include "testing/CatalogueFixture.h"

namespace sqlmwtest {

class StatementTest : public CatalogueTestBase {
  protected:
    StatementTest() : CatalogueTestBase(STATEMENT_TESTS_DIR "/tasks.standin") {}

    void SetUp() override;

    NXTRNHDLImpl& Root() { return *Session().RootTransaction(); }
};

}  // namespace sqlmwtest

#endif  // SQLMIDDLEWARE_STATEMENT_TESTS_STATEMENTFIXTURE_H_

/*
 * Readies the scripted engine and the session for a statement test: it registers answers for the
 * builders' texts, then downloads the fields and indexes of each class, so that a test finds only
 * its own requests in the log.
 */
#include "StatementFixture.h"

#include "session/NXSESSIONImpl.h"

namespace sqlmwtest {

void StatementTest::SetUp() {
    CatalogueTestBase::SetUp();
    // What the server makes of a FROM clause that names no class.
    standin::Statement noClass;
    noClass.prepareError = {3201, 0, KCString(u"unknown class"), {}};
    Engine().RegisterPattern(".* FROM \\{:TrnName\\}\\.\\[Index '.*' not valid\\].*", noClass);
    Engine().RegisterPattern(
        "(SELECT|UPDATE|DELETE FROM|INSERT INTO|PRAGMA BatchProgression TRUE;) .*",
        standin::Statement{});
    for (const char* name :
         {"Person", "Project", "Task", "Milestone", "Note", "Assignment", "Triple"}) {
        NXClass& cls = Class(name);
        ASSERT_TRUE(Session().DownloadFields(cls));
        ASSERT_TRUE(Session().DownloadGlobalIndexes(cls));
        ASSERT_TRUE(Session().DownloadLocalIndexes(cls));
    }
    // Has to come last, because the downloads above are requests too and would spoil the tests'
    // counts.
    Standin().Log().Clear();
}

}  // namespace sqlmwtest

// The sample order book as a host meets it: the registry file names the
// server library for every manager of the sample libraries, and the
// library makes them.
#include <gtest/gtest.h>

#include "AuditTrail.h"
#include "ComClasses.h"
#include "ComRegistry.h"
#include "ComSupport.h"
#include "ComText.h"
#include "ManagerFixture.h"

namespace {

TEST(OrderBookSamples, TheRegistryFileServesEveryManager) {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    std::string error;
    ASSERT_TRUE(com::LoadRegistryFile(TIVANO_STANDIN_REGISTRY, &error)) << error;
    int managers = 0;
    for (const tivano::LibraryDescription& library : tivano::OrderBookLibraries()) {
        for (const tivano::ManagerDescription& manager : library.managers) {
            SCOPED_TRACE(com::ToUtf8(manager.type));
            ++managers;
            IDispatch* raw = nullptr;
            ASSERT_EQ(CoCreateInstance(tivano::ManagerClsid(manager.type), nullptr, CLSCTX_ALL,
                                       IDispatch::Iid, reinterpret_cast<void**>(&raw)),
                      S_OK);
            const auto object = com::Ptr<IDispatch>::Attach(raw);
            DISPID id = -1;
            EXPECT_EQ(com::LookUpName(object.Get(), u"initialize", &id), S_OK);
            for (const tivano::OperationDescription& operation : manager.operations) {
                EXPECT_EQ(com::LookUpName(object.Get(), operation.name, &id), S_OK)
                    << com::ToUtf8(operation.name);
            }
        }
    }
    EXPECT_EQ(managers, 3);
    com::ClearRegistry();
    CoUninitialize();
}

// A net list makes the audit classes by ProgID: the registry file must
// name the class that the server library serves under each.
TEST(OrderBookSamples, TheRegistryFileServesTheAuditClassesByProgId) {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    std::string error;
    ASSERT_TRUE(com::LoadRegistryFile(TIVANO_STANDIN_REGISTRY, &error)) << error;
    for (const char16_t* progId : tivano::kAuditProgIds) {
        SCOPED_TRACE(com::ToUtf8(progId));
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
        IDispatch* raw = nullptr;
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IDispatch::Iid,
                                   reinterpret_cast<void**>(&raw)),
                  S_OK);
        EXPECT_NE(com::Ptr<IDispatch>::Attach(raw).Get(), nullptr);
    }
    com::ClearRegistry();
    CoUninitialize();
}

}  // namespace

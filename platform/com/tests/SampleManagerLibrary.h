// A manager library for the tests and the fuzz targets' seeds.
#ifndef PLATFORM_COM_TESTS_SAMPLEMANAGERLIBRARY_H_
#define PLATFORM_COM_TESTS_SAMPLEMANAGERLIBRARY_H_

#include "ComLibrary.h"

namespace com::testing {

constexpr GUID kManagerClass{0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
constexpr GUID kOrderClass{0x11111111, 0x2222, 0x3333, {5, 5, 5, 5, 5, 5, 5, 5}};

// Two managers' worth of what a manager library carries: RCDATA documents
// by number and by name in two languages, a resource of another type, an
// empty one, a type library with two coclasses and a version block with two
// string tables.
inline com::ManagerLibrary SampleLibrary() {
    com::ManagerLibrary library;
    auto rcdata = com::ResourceId::Number(RT_RCDATA_NUMBER);
    library.resources = {
        {rcdata, com::ResourceId::Number(250), 0, "<late/>"},
        {rcdata, com::ResourceId::Text(u"ORDERS"), 0x0409, "<orders lang=\"en\"/>"},
        {com::ResourceId::Number(23), com::ResourceId::Number(1), 0, "other"},
        {rcdata, com::ResourceId::Number(100), 0, "<manager name=\"Order\"/>"},
        {rcdata, com::ResourceId::Text(u"ORDERS"), 0x0407, "<orders lang=\"de\"/>"},
        {rcdata, com::ResourceId::Number(101), 0, ""},
    };

    com::LibraryDescription types;
    types.name = u"OrderLib";
    types.majorVersion = 2;
    types.minorVersion = 1;
    com::TypeDescription managerInterface;
    managerInterface.name = u"IOrderManager";
    managerInterface.kind = TKIND_DISPATCH;
    managerInterface.functions = {
        {u"initialize", 1, INVOKE_FUNC, VT_VOID, {{u"text", VT_BSTR}}},
        {u"getIterator", 2, INVOKE_FUNC, VT_DISPATCH, {}},
        {u"count", 3, INVOKE_PROPERTYGET, VT_I4, {}},
    };
    com::TypeDescription orderInterface;
    orderInterface.name = u"IOrder";
    orderInterface.functions = {
        {u"setNumber", 1, INVOKE_FUNC, VT_VOID, {{u"n", VT_I4}, {u"s", VT_BSTR}}}};
    com::TypeDescription manager;
    manager.name = u"OrderManager";
    manager.kind = TKIND_COCLASS;
    manager.guid = kManagerClass;
    manager.implemented = {0};
    com::TypeDescription order;
    order.name = u"Order";
    order.kind = TKIND_COCLASS;
    order.guid = kOrderClass;
    order.implemented = {1};
    types.types = {managerInterface, orderInterface, manager, order};
    library.typeLibrary = types;

    com::VersionDescription version;
    version.fixed.dwSignature = 0xFEEF04BD;
    version.fixed.dwFileVersionMS = (5u << 16) | 0;
    version.fixed.dwFileVersionLS = (3165u << 16) | 7;
    version.tables = {{0x0409, 0x04B0, {{u"ZTXAdapterName", u"Tivano"}, {u"DllDependencies", u""}}},
                      {0x0407, 0x04E4, {{u"ZTXAdapterName", u"Tivano DE"}}}};
    library.version = version;
    return library;
}

}  // namespace com::testing

#endif  // PLATFORM_COM_TESTS_SAMPLEMANAGERLIBRARY_H_

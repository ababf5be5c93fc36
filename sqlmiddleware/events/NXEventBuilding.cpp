// Events built in a pool from SQL errors and server notifications.
#include "core/NXMemPool.h"

namespace {

// The notifications whose events carry their values in their own types.
constexpr SQLNotifCallBackI::NotifID kTypedValuesNotification = 110;
constexpr SQLNotifCallBackI::NotifID kNotification111 = 111;

}  // namespace

// The event, its one argument and the text are all allocated from this pool, so they must not be
// used after the pool has freed them.
NXEvent* NXMemPool::MakeEventFromSQLError(const SQLErrorI& error) {
    auto* event = AllocArray<NXEvent>(1);
    auto* text = AllocArray<RecordField>(1);
    text->type = NXFT_STRING;
    text->value.text = AllocString(error.AsString());
    event->type = NXEV_ERROR;
    event->nativeNumber = error.GetCode();
    event->argCount = 1;
    event->args = text;
    return event;
}

// The notification number decides the form of the event. 110 gives typed fields and native number
// 0; 111 gives text fields, a type of its own and native number 111; any other, say 2000, gives
// text fields, the general type and native number 2000.
NXEvent* NXMemPool::MakeEventFromSQLValues(SQLNotifCallBackI::NotifID id,
                                           const KCPointerVector<SQLValueI*>& values) {
    auto* event = AllocArray<NXEvent>(1);
    auto count = static_cast<ULONG>(values.size());
    auto* args = AllocArray<RecordField>(count);
    // A missing value stands for a null one.
    const SQLValue nullValue = [] {
        SQLValue value;
        value.SetNull(true);
        return value;
    }();
    for (ULONG i = 0; i < count; ++i) {
        // The cast gives both branches the same type, so the reference binds to the value itself;
        // nullValue is declared outside the loop and outlives each use.
        const SQLValueI& value =
            values[i] != nullptr ? *values[i] : static_cast<const SQLValueI&>(nullValue);
        if (id == kTypedValuesNotification) {
            FillRecordFieldFromSQLValue(value, NXFT_ANY, args[i]);
        } else {
            args[i].type = NXFT_STRING;
            args[i].value.text = AllocString(value.AsString(nullptr));
        }
    }
    event->type = id == kTypedValuesNotification ? NXEV_NOTIFICATION_110
                  : id == kNotification111       ? NXEV_NOTIFICATION_111
                                                 : NXEV_NOTIFICATION;
    event->nativeNumber = id == kTypedValuesNotification ? 0 : id;
    event->argCount = static_cast<INT>(count);
    event->args = args;
    return event;
}

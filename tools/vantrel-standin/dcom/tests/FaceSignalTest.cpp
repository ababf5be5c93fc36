// The face's signal instances over the store's signals: what one session
// makes and changes is what the store keeps and another session lists.
#include <string>
#include <vector>

#include "FaceTesting.h"
#include "StandinErrors.h"

namespace facetest {
namespace {

using Texts = std::vector<std::string>;

// Makes, changes, lists and deletes signal instances through a session of the face, and checks the
// outcome both on the instance and in the store's own tables. Argument values are built in the
// declared order and handed over as a counted vector, and every instance is made by a session call
// that either fills the out pointer or gives an error code. The instances belong to the store and
// not to the session, so a second login of the same user can list them, and a deletion through one
// session is seen by the other.
std::string SignalSchema() {
    return std::string(kSchema) + kSignals;
}

// The values go by position, without names: a number, a record id and a time, in the order in
// which LowStock declares them. All three kinds are carried in lVal, so only the type tells them
// apart.
std::vector<_VS_FieldValue> Arguments(LONG minimum, LONG who, LONG since) {
    std::vector<_VS_FieldValue> values(3);
    values[0].type = VS_FT_INT;
    values[0].value.lVal = minimum;
    values[1].type = VS_FT_OBJECT_REF;
    values[1].value.lVal = who;
    values[2].type = VS_FT_DATETIME;
    values[2].value.lVal = since;
    return values;
}

// "type:value" of each argument the instance answers.
Texts ArgumentsOf(IKvsSignalInstance* instance) {
    // With the arguments 5, 1 and 86400 the result is 2:5, 10:1 and 5:86400. The type number is
    // part of the text so that a value which comes back under another type is noticed.
    ComRetVal<VS_FieldValueVector> read;
    EXPECT_EQ(instance->GetArguments(read.Out()), S_OK);
    Texts texts;
    for (ULONG i = 0; i < read.Get().count; ++i) {
        texts.push_back(std::to_string(read.Get().data[i].type) + ":" + TextOf(read.Get().data[i]));
    }
    return texts;
}

class FaceSignalTest : public FaceTest {
  protected:
    FaceSignalTest() : FaceTest(SignalSchema()) { session_ = LogIn(&root_); }

    // Takes the values by copy, as the vector needs a pointer it may write through, and the copy
    // lives until the call has returned. The result is passed on unchecked so that refusals can be
    // tested with it too.
    HRESULT Instantiate(std::vector<_VS_FieldValue> values, LONG interval,
                        com::Ptr<IKvsSignalInstance>* instance,
                        const char16_t* signal = u"LowStock") {
        const VS_FieldValueVector arguments{static_cast<ULONG>(values.size()), values.data()};
        return session_->CreateSignalInstance(signal, &arguments, nullptr, interval,
                                              instance->Out());
    }

    // Gives the ids in the order the session lists them.
    std::vector<LONG> Listed(IKvsSession* session) {
        ULONG count = 0;
        IKvsSignalInstance** instances = nullptr;
        EXPECT_EQ(session->GetSignalInstances(&count, &instances), S_OK);
        std::vector<LONG> ids;
        for (ULONG i = 0; i < count; ++i) {
            LONG id = -1;
            EXPECT_EQ(instances[i]->GetId(&id), S_OK);
            ids.push_back(id);
            // The caller owns a reference to each listed instance as well as the array around
            // them. The references go first, as the pointers can no longer be read once the array
            // is freed.
            instances[i]->Release();
        }
        CoTaskMemFree(instances);
        return ids;
    }

    com::Ptr<IKvsTransaction> root_;
    com::Ptr<IKvsSession> session_;
};

TEST_F(FaceSignalTest, TheSessionDescribesTheSchemasSignals) {
    ComRetVal<VS_SignalInfoVector> signals;
    ASSERT_EQ(session_->GetSignalInfos(signals.Out()), S_OK);
    // Asserted because the next line takes the first entry; the count of its arguments is asserted
    // for the same reason.
    ASSERT_EQ(signals.Get().count, 1u);
    const VS_SignalInfo& info = signals.Get().data[0];
    EXPECT_EQ(KCString(info.name), u"LowStock");
    ASSERT_EQ(info.args.count, 3u);
    EXPECT_EQ(KCString(info.args.data[1].name), u"who");
    EXPECT_EQ(info.args.data[0].type, VS_FT_INT);
    EXPECT_EQ(info.args.data[1].type, VS_FT_OBJECT_REF);
    EXPECT_EQ(info.args.data[2].type, VS_FT_DATETIME);
}

TEST_F(FaceSignalTest, AnInstanceKeepsItsArgumentsAndStatesInTheStore) {
    com::Ptr<IKvsSignalInstance> instance;
    ASSERT_EQ(Instantiate(Arguments(5, 1, 86400), 30, &instance), S_OK);
    LONG id = -1;
    ASSERT_EQ(instance->GetId(&id), S_OK);
    ComStringRetVal name;
    ASSERT_EQ(instance->GetName(name.Out()), S_OK);
    EXPECT_EQ(KCString(name.Get()), u"LowStock");
    // All the values are read back from the instance, with the types they were given.
    EXPECT_EQ(ArgumentsOf(instance.Get()), (Texts{"2:5", "10:1", "5:86400"}));
    com::Ptr<IKvsTransaction> where;
    ComStringRetVal whereName;
    ASSERT_EQ(instance->GetTransaction(where.Out(), whereName.Out()), S_OK);
    // The instance was made with a null in place of the third argument, and it answers the root
    // transaction.
    EXPECT_EQ(KCString(whereName.Get()), u"Root");
    // The row is already committed although no commit was called, and it carries the name of the
    // user who logged in.
    EXPECT_EQ(Committed(u"SELECT id, signalName, userName, timeInterval FROM SIGInstance"),
              Texts{std::to_string(id) + "|LowStock|ann|30"});

    // One step at a time: what the instance answers afterwards.
    enum Step { kNone, kInterval, kBadInterval, kSuspend, kResume, kEvaluate, kQuiet };
    struct Case {
        Step step;
        HRESULT result;
        LONG interval;
        // Here and in raised, S_OK means yes and S_FALSE means no.
        HRESULT suspended;
        HRESULT raised;
        BYTE sendsEvent;
    };
    // The rows are one sequence on one instance, so each starts from the state the last one left,
    // and their order matters. A new instance is suspended, hence the first evaluation raises
    // nothing. After the resume the same evaluation raises it, and suspending it again does not
    // take the raised state back.
    const Case cases[] = {
        {kNone, S_OK, 30, S_OK, S_FALSE, 1},
        {kInterval, S_OK, 60, S_OK, S_FALSE, 1},
        {kBadInterval, ServerCode(standin::kErrorBadParameter), 60, S_OK, S_FALSE, 1},
        // A suspended instance is not raised by an evaluation.
        {kEvaluate, S_OK, 60, S_OK, S_FALSE, 1},
        {kResume, S_OK, 60, S_FALSE, S_FALSE, 1},
        {kQuiet, S_OK, 60, S_FALSE, S_FALSE, 0},
        {kEvaluate, S_OK, 60, S_FALSE, S_OK, 0},
        {kSuspend, S_OK, 60, S_OK, S_OK, 0},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        HRESULT result = S_OK;
        switch (c.step) {
            case kNone:
                break;
            case kInterval:
                result = instance->SetCheckInterval(60);
                break;
            case kBadInterval:
                // A refused interval changes nothing: the 60 of the step before is still answered.
                result = instance->SetCheckInterval(-1);
                break;
            case kSuspend:
                result = instance->Suspend();
                break;
            case kResume:
                result = instance->Resume();
                break;
            case kEvaluate:
                result = instance->EvaluateNow();
                break;
            case kQuiet:
                // Sending no event does not keep the instance from being raised, as the evaluation
                // in the next row shows.
                result = instance->SetSendEvent(0);
                break;
        }
        EXPECT_EQ(result, c.result) << "step " << i;
        LONG interval = -1;
        EXPECT_EQ(instance->GetCheckInterval(&interval), S_OK) << "step " << i;
        EXPECT_EQ(interval, c.interval) << "step " << i;
        EXPECT_EQ(instance->IsSuspended(), c.suspended) << "step " << i;
        EXPECT_EQ(instance->HasRaised(), c.raised) << "step " << i;
        // Neither 0 nor 1, so a call that writes nothing fails the comparison.
        BYTE sends = 9;
        EXPECT_EQ(instance->GetSendEvent(&sends), S_OK) << "step " << i;
        EXPECT_EQ(sends, c.sendsEvent) << "step " << i;
    }

    std::vector<_VS_FieldValue> changed = Arguments(7, 2, 0);
    // Leaves out the third argument. Setting the arguments replaces the whole list and does not
    // merge into it, so the old 86400 is gone and two values are answered.
    changed.resize(2);
    const VS_FieldValueVector changedVector{2, changed.data()};
    ASSERT_EQ(instance->SetArguments(&changedVector), S_OK);
    EXPECT_EQ(ArgumentsOf(instance.Get()), (Texts{"2:7", "10:2"}));

    // Another session of the user finds the instance; once deleted, it is
    // gone for both.
    com::Ptr<IKvsTransaction> otherRoot;
    com::Ptr<IKvsSession> other = LogIn(&otherRoot);
    // The second session never touched the instance, so the id it lists must come from the store.
    EXPECT_EQ(Listed(other.Get()), std::vector<LONG>{id});
    ASSERT_EQ(instance->Delete(), S_OK);
    EXPECT_EQ(Listed(other.Get()), std::vector<LONG>{});
    // The pointer outlives the deletion, but its calls now find no object behind it, and so does a
    // second deletion.
    EXPECT_EQ(instance->IsSuspended(), ServerCode(standin::kErrorNoSuchObject));
    EXPECT_EQ(instance->Delete(), ServerCode(standin::kErrorNoSuchObject));
    // The deletion takes the rows of the arguments along with the instance.
    EXPECT_EQ(Committed(u"SELECT id FROM SIGInstanceParam"), Texts{});
}

TEST_F(FaceSignalTest, AnInstantiationTheStoreRefusesLeavesNoInstance) {
    struct Case {
        const char* what;
        const char16_t* signal;
        std::vector<_VS_FieldValue> values;
        LONG interval;
        HRESULT result;
    };
    std::vector<_VS_FieldValue> tooMany = Arguments(1, 1, 1);
    // Makes four values where the signal declares three.
    tooMany.push_back(tooMany[0]);
    std::vector<_VS_FieldValue> noValue = Arguments(1, 1, 1);
    noValue[0].type = VS_FT_NONE;
    const Case cases[] = {
        {"an unknown signal", u"HighStock", Arguments(1, 1, 1), 0,
         ServerCode(standin::kErrorUnknownName)},
        {"more arguments than declared", u"LowStock", tooMany, 0,
         ServerCode(standin::kErrorBadParameter)},
        {"a value of no type", u"LowStock", noValue, 0, ServerCode(standin::kErrorBadParameter)},
        {"a negative interval", u"LowStock", Arguments(1, 1, 1), -5,
         ServerCode(standin::kErrorBadParameter)},
    };
    for (const Case& c : cases) {
        com::Ptr<IKvsSignalInstance> instance;
        EXPECT_EQ(Instantiate(c.values, c.interval, &instance, c.signal), c.result) << c.what;
        // The error code alone is not enough: a refusal must also leave the out pointer empty.
        EXPECT_FALSE(instance) << c.what;
    }
    const VS_FieldValueVector unreadable{2, nullptr};
    com::Ptr<IKvsSignalInstance> instance;
    // Called directly because Instantiate always pairs the count with real values, and this vector
    // claims two values at a null address.
    EXPECT_EQ(session_->CreateSignalInstance(u"LowStock", &unreadable, nullptr, 0, instance.Out()),
              E_INVALIDARG);
    // Checked once after all the refusals, through the session and in the table, so that one
    // half-made instance from any of them would be found.
    EXPECT_EQ(Listed(session_.Get()), std::vector<LONG>{});
    EXPECT_EQ(Committed(u"SELECT id FROM SIGInstance"), Texts{});
}

}  // namespace
}  // namespace facetest

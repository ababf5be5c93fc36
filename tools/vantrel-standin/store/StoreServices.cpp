/*
 * Reads the scripted behaviour of a service from the lines of its schema block, and later hands it
 * to the service runs. ReadServiceAction handles one line per call and adds to the service's
 * script; DeclareServices then works on copies of these scripts, so the schema itself stays as it
 * was read.
 */
#include "StoreServices.h"

#include <utility>

namespace standin::store {

namespace {

// "PAUSE NUMBER [TEXT]": the head of a step.
bool StepHead(LineReader& reader, DWORD& pause, LONG& number, KCString& text) {
    std::string pauseWord;
    std::string numberWord;
    if (!reader.Word(pauseWord) || !reader.Word(numberWord) || !ParseNumber(pauseWord, pause) ||
        !ParseNumber(numberWord, number)) {
        return false;
    }
    std::string textWord;
    if (reader.Word(textWord)) {
        text = KCString::FromUTF8(textWord);
    }
    // Words left over after the text refuse the line, so a text of several words has to reach the
    // reader as one word.
    return reader.AtEnd();
}

}  // namespace

bool ReadServiceAction(const std::string& keyword, LineReader& reader, Service& service,
                       std::string& mistake) {
    ServiceScript& script = service.script;
    if (keyword == "step" || keyword == "lock") {
        ServiceStep step;
        LONG number = 0;
        KCString text;
        if (!StepHead(reader, step.pauseMs, number, text)) {
            mistake = "\"" + keyword + "\" wants a pause, a number and an optional text";
            return false;
        }
        // Both directives share one step type. For "step 50 30" the pause is 50 and the percent
        // 30, while the lock fields keep their defaults.
        if (keyword == "step") {
            step.percent = number;
            step.text = text;
        } else {
            step.lockStatus = number;
            step.lockText = text;
        }
        script.steps.push_back(std::move(step));
        return true;
    }
    if (keyword == "result") {
        std::string word;
        bool quoted = false;
        if (service.returns == nullptr) {
            mistake = "\"result\" for a service that returns nothing";
            return false;
        }
        // The value starts out in the return type's kind, which is why a service without a return
        // type is turned away first.
        SQLValue value(service.returns->kind);
        if (!reader.Word(word, quoted) || !reader.AtEnd() ||
            !ValueFromWord(service.returns->kind, word, quoted, value)) {
            mistake = "\"result\" wants one value of the service's return type";
            return false;
        }
        script.returnValue = value;
        return true;
    }
    if (keyword == "fails") {
        std::string code;
        std::string text;
        // Code 0 is refused, so a failure that was read always bears a nonzero code.
        if (!reader.Word(code) || !ParseNumber(code, script.failure.code) ||
            script.failure.code == 0 || !reader.Word(text) || !reader.AtEnd()) {
            mistake = "\"fails\" wants a code other than 0 and a text";
            return false;
        }
        script.failure.text = KCString::FromUTF8(text);
        return true;
    }
    if (keyword == "untilkilled") {
        if (!reader.AtEnd()) {
            mistake = "\"untilkilled\" stands alone";
            return false;
        }
        script.untilKilled = true;
        return true;
    }
    mistake = "unknown directive \"" + keyword + "\" in a service";
    return false;
}

void DeclareServices(const Schema& schema, ServiceRuns& runs) {
    for (const Service& service : schema.services) {
        ServiceScript script = service.script;
        // An undefined value means that no "result" line was read; a value that was given stays.
        if (service.returns != nullptr && script.returnValue.GetKind() == SQLValueI::UNDEFINED) {
            script.returnValue = SQLValue(service.returns->kind);
        }
        for (const ServiceArg& arg : service.args) {
            if (arg.mandatory) {
                script.mandatory.push_back(arg.name);
            }
        }
        runs.Declare(service.name, std::move(script));
    }
}

}  // namespace standin::store

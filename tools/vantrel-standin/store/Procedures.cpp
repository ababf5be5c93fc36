#include "Procedures.h"

#include "Schema.h"

namespace standin::store {

void ProcedureTable::Add(Procedure procedure) {
    for (const auto& known : procedures_) {
        if (SameName(known->name, procedure.name)) {
            // In place, so that programs made before keep a valid pointer.
            *known = std::move(procedure);
            return;
        }
    }
    procedures_.push_back(std::make_unique<Procedure>(std::move(procedure)));
}

const Procedure* ProcedureTable::Find(const KCString& name) const {
    for (const auto& known : procedures_) {
        if (SameName(known->name, name)) {
            return known.get();
        }
    }
    return nullptr;
}

}  // namespace standin::store

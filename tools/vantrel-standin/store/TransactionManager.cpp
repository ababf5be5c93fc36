/*
 * Manages the life of nested transactions: sessions begin, open, commit, roll back and close them,
 * and locks and errors go with them. The tree finds transactions by name or number, while the
 * storage holds what they wrote. Sessions and locks remember numbers instead of pointers, so one
 * that has ended is noticed at the next lookup. A commit has to pass its checks before its writes
 * are merged into the parent, and whatever ends a transaction goes through Remove. Root and the
 * scenarios are exempt from commit and rollback by clients.
 */
#include "TransactionManager.h"

#include <algorithm>

#include "References.h"
#include "Refusals.h"
#include "StoreFailure.h"
#include "TransactionNotifications.h"

namespace standin::store {

namespace {

// A transaction that only the server ends.
bool Lasting(const Transaction& transaction) {
    return transaction.IsRoot() || transaction.scenario;
}

}  // namespace

TransactionManager::TransactionManager(const Schema& schema, Storage& storage)
    : schema_(schema), storage_(storage) {
    for (const KCString& name : schema.scenarios) {
        // Scenarios lie directly under Root, and the flag makes them lasting, so the end of a
        // session does not remove them either.
        tree_.Begin(name, tree_.Root()).scenario = true;
    }
}

Transaction& TransactionManager::Named(const KCString& name) {
    Transaction* transaction = tree_.Find(name);
    if (transaction == nullptr) {
        Fail(UnknownTransaction(name));
    }
    return *transaction;
}

// Lasting transactions are open to every session. Any other must have been begun or opened by this
// session, even if the name is right.
Transaction& TransactionManager::Usable(const SessionState& session, const KCString& name) {
    Transaction& transaction = Named(name);
    if (!Lasting(transaction) && !transaction.sessions.contains(session.info.id)) {
        Fail(kErrorUnknownTransaction, "The transaction " + U8(name) +
                                           " is another session's: the session has not opened it");
    }
    return transaction;
}

// Finds the transaction that the session works in: the latest it began that still exists, else its
// scenario, else Root. Numbers of ended transactions are dropped on the way: with 4 and 7 begun
// and 7 ended, 7 is popped and 4 is returned.
Transaction& TransactionManager::Current(SessionState& session) {
    while (!session.begun.empty()) {
        if (Transaction* transaction = tree_.Find(session.begun.back())) {
            return *transaction;
        }
        session.begun.pop_back();
    }
    Transaction* scenario = tree_.Find(session.scenario);
    return scenario != nullptr ? *scenario : tree_.Root();
}

Transaction& TransactionManager::Begin(SessionState& session, const KCString& name,
                                       Transaction& parent, const TransactionFlags& flags) {
    const KCString chosen = name.empty() ? tree_.NewName() : name;
    if (tree_.Find(chosen) != nullptr) {
        Fail(kErrorTransactionState, "A transaction named " + U8(chosen) + " is open already");
    }
    // A new transaction takes over the name, so the errors remembered from a refused commit go.
    // Otherwise ErrorsOf would bring them up again once the new one has ended.
    if (session.refusedCommit && SameName(session.refusedCommit->transaction, chosen)) {
        session.refusedCommit.reset();
    }
    Transaction& transaction = tree_.Begin(chosen, parent);
    // The owner decides who ends the transaction by closing it; the set of sessions decides who
    // may use it. The session that begins it is in both.
    transaction.owner = session.info.id;
    transaction.sessions.insert(session.info.id);
    transaction.flags = flags;
    // The moment that a commit measures the parent's changes against.
    transaction.beganAt = storage_.Moment();
    session.begun.push_back(transaction.number);
    return transaction;
}

void TransactionManager::Commit(SessionState& session, Transaction& transaction,
                                const CommitOptions& options, std::vector<Notification>& notes) {
    if (Lasting(transaction)) {
        Fail(kErrorTransactionState,
             "The transaction " + U8(transaction.name) + " is not committed by a client");
    }
    try {
        CheckAndLand(session, transaction, options, notes);
    } catch (const StoreFailure&) {
        // A refused commit ends its transaction, as its clients take it to:
        // none commits it again or rolls it back afterwards, so a transaction
        // kept would hold its writes, its locks and its name until its
        // session ends.  A refused first phase stays, for its client to roll
        // back, and so does one committed with restart: its client finds it
        // listed and puts it right for its next commit.
        if (options.phase != 1 && !options.restart) {
            // The errors are copied before Remove ends the transaction, so that ErrorsOf can still
            // answer for its name.
            session.refusedCommit =
                SessionState::RefusedCommit{transaction.name, transaction.errors};
            Remove(transaction);
        }
        throw;
    }
}

// Checks the transaction and merges it into its parent, or stops after the checks in phase 1. It
// reports a refusal by throwing and leaves it to Commit whether the transaction survives that.
void TransactionManager::CheckAndLand(SessionState& session, Transaction& transaction,
                                      const CommitOptions& options,
                                      std::vector<Notification>& notes) {
    if (!transaction.children.empty()) {
        std::string names;
        for (const Transaction* child : transaction.children) {
            names += (names.empty() ? "" : ", ") + U8(child->name);
        }
        Fail(kErrorTransactionState,
             "The transaction " + U8(transaction.name) + " has open subtransactions: " + names);
    }
    // The second phase of a prepared transaction skips the field check, which the first phase has
    // passed. The conflict and reference checks below run in both phases, because the parent may
    // have changed in between.
    if (options.phase != 2 || !transaction.prepared) {
        // Errors of an earlier attempt go first, so that the list holds what this check finds and
        // nothing older.
        DeleteErrors(session, transaction, notes);
        std::vector<TransactionError> found = Check(transaction);
        if (!found.empty()) {
            Error refusal =
                MakeError(kErrorConstraint,
                          u"The commit of " + transaction.name + u" is refused: " +
                              KCString::FromInt(static_cast<LONG>(found.size())) + u" errors.");
            for (TransactionError& error : found) {
                // The nested error is built first, as AddError takes the error by move.
                refusal.nested.push_back(MakeError(error.code, error.message));
                AddError(session, transaction, std::move(error), notes);
            }
            throw StoreFailure(std::move(refusal));
        }
    }
    RefuseConflicts(transaction);
    RefuseBrokenReferences(transaction);
    // The first phase lands nothing: the writes stay in the transaction until a later commit
    // merges them.
    if (options.phase == 1) {
        transaction.prepared = true;
        return;
    }
    if (options.progression) {
        notes.push_back(ProgressionNotification(transaction.name, 0,
                                                u"Commit of " + transaction.name + u" begun"));
    }
    storage_.Merge(transaction);
    if (options.progression) {
        notes.push_back(ProgressionNotification(transaction.name, 100,
                                                u"Commit of " + transaction.name + u" done"));
    }
    // A restarted transaction lives on and may write again. Were it still marked as prepared, a
    // later second phase would skip the field check for those writes.
    transaction.prepared = false;
    if (options.restart) {
        // Later commits are measured from here. With the old moment, a row written again could
        // clash with the change that this very commit brought to the parent.
        transaction.beganAt = storage_.Moment();
    } else {
        Remove(transaction);
    }
}

// Refuses the commit when the parent has a later change to a row that this transaction changed
// too; the first such row is named and the rest are not listed. The parent is dereferenced
// unchecked, which holds because Commit turns Root away beforehand.
void TransactionManager::RefuseConflicts(const Transaction& transaction) const {
    const Transaction& parent = *transaction.parent;
    const RowChange* clash =
        parent.versions.FirstChangedAfter(transaction.log, transaction.beganAt);
    if (clash == nullptr) {
        return;
    }
    const std::string object = storage_.ObjectOf(*clash);
    Fail(kErrorConstraint,
         "The commit of " + U8(transaction.name) + " is refused: " + object +
             (clash->kind == ChangeKind::kDelete ? ", which it deletes," : ", which it changes,") +
             " was changed in " + U8(parent.name) + " after " + U8(transaction.name) +
             " began (by a commit or a write there)");
}

// Checks the references again if something has landed in the parent since the transaction began:
// an object it refers to may be gone there, or one it deletes may have gained a reference. If it
// began at 12, a last landing at 12 skips the check and one at 13 runs it.
void TransactionManager::RefuseBrokenReferences(Transaction& transaction) {
    if (transaction.parent->lastLanded <= transaction.beganAt) {
        // The parent is as the transaction's writes were checked against.
        return;
    }
    // Read as the transaction sees the data, with its own changes in view.
    storage_.Read(transaction, [&] {
        for (const RowChange* change : transaction.log.Changes()) {
            const Class* cls = ClassOfChange(schema_, *change);
            if (cls == nullptr) {
                continue;
            }
            // A deleted object must no longer be referred to by others; a written one must not
            // refer to an object that is missing.
            if (change->kind == ChangeKind::kDelete) {
                RefuseReferred(schema_, storage_, *cls, change->id);
            } else {
                RefuseDanglingReferences(schema_, storage_, *change, *cls);
            }
        }
    });
}

void TransactionManager::Rollback(Transaction& transaction) {
    if (Lasting(transaction)) {
        Fail(kErrorTransactionState,
             "The transaction " + U8(transaction.name) + " is not rolled back by a client");
    }
    Remove(transaction);
}

// A session that is not the owner merely leaves, and the transaction stays for the others. When
// the owner closes it, it ends for every session that has it open.
void TransactionManager::Close(SessionState& session, Transaction& transaction) {
    transaction.sessions.erase(session.info.id);
    if (!Lasting(transaction) && transaction.owner == session.info.id) {
        // Closed without a commit: what it did is dropped.
        Remove(transaction);
    }
}

// Membership is what Usable asks for. Ownership does not change, so this session's Close will not
// end the transaction.
void TransactionManager::Open(SessionState& session, Transaction& transaction) {
    transaction.sessions.insert(session.info.id);
}

void TransactionManager::EndSession(SessionState& session) {
    // The numbers are gathered first because Remove changes the tree that is being walked. Each is
    // then looked up again, so a transaction that is already gone is passed over.
    std::vector<LONG> owned;
    for (Transaction* transaction : tree_.All()) {
        transaction->sessions.erase(session.info.id);
        if (!Lasting(*transaction) && transaction->owner == session.info.id) {
            owned.push_back(transaction->number);
        }
    }
    for (const LONG number : owned) {
        if (Transaction* transaction = tree_.Find(number)) {
            Remove(*transaction);
        }
    }
}

// Numbers run on across all transactions of this manager, so a number stands for one error. The
// notification is built before the error is moved into the list.
void TransactionManager::AddError(SessionState& session, Transaction& transaction,
                                  TransactionError error, std::vector<Notification>& notes) {
    error.number = ++lastErrorNumber_;
    if (session.PushesErrors()) {
        notes.push_back(ErrorAddedNotification(transaction.name, error));
    }
    transaction.errors.push_back(std::move(error));
}

// Nothing releases a lock when a transaction ends; it is dropped here, at the next look, once its
// holder or the transaction it lasts until is gone. Callers may therefore dereference the holder
// they look up right afterwards. The result is a copy.
std::vector<TransactionManager::Lock> TransactionManager::LiveLocks() {
    std::erase_if(locks_, [this](const Lock& lock) {
        return tree_.Find(lock.holder) == nullptr || tree_.Find(lock.until) == nullptr;
    });
    return locks_;
}

// Locks a class with its descendants, or the whole database when cls is null. Two locks clash if
// their classes overlap and neither holder lies within the other. If one transaction has locked a
// base class, an unrelated one is refused a derived class, while a subtransaction of the first
// gets it.
void TransactionManager::InstallLock(Transaction& holder, Transaction& until, const Class* cls) {
    for (const Lock& lock : LiveLocks()) {
        Transaction& other = *tree_.Find(lock.holder);
        const bool family = holder.IsWithin(other) || other.IsWithin(holder);
        const bool overlap = cls == nullptr || lock.cls == nullptr ||
                             cls->IsOrDescendsFrom(*lock.cls) || lock.cls->IsOrDescendsFrom(*cls);
        if (!family && overlap) {
            Fail(kErrorLockRefused, (lock.cls == nullptr ? std::string("The database")
                                                         : "The class " + U8(lock.cls->name)) +
                                        " is locked by the transaction " + U8(other.name));
        }
    }
    locks_.push_back(Lock{holder.number, until.number, cls});
}

// Stricter about kinship than InstallLock: only a writer within the holder passes, so an ancestor
// of the holder is refused too. A lock on a derived class does not stop writes to objects of its
// base class.
void TransactionManager::CheckWrite(Transaction& writer, const Class& cls) {
    for (const Lock& lock : LiveLocks()) {
        Transaction& holder = *tree_.Find(lock.holder);
        if (!writer.IsWithin(holder) && (lock.cls == nullptr || cls.IsOrDescendsFrom(*lock.cls))) {
            Fail(kErrorLockRefused, "Objects of class " + U8(cls.name) +
                                        " are locked by the transaction " + U8(holder.name));
        }
    }
}

// Counts locks held by this very transaction, not those of its ancestors.
bool TransactionManager::HoldsLock(const Transaction& transaction) {
    for (const Lock& lock : LiveLocks()) {
        if (lock.holder == transaction.number) {
            return true;
        }
    }
    return false;
}

// The storage lets go first, while the transaction is still in the tree. Callers must not use
// their reference afterwards.
void TransactionManager::Remove(Transaction& transaction) {
    storage_.Forget(transaction);
    tree_.Remove(transaction);
}

const std::vector<TransactionError>& TransactionManager::ErrorsOf(const SessionState& session,
                                                                  const KCString& name) {
    // A live transaction of that name comes before the remembered refusal. The returned reference
    // points into the session or the transaction and lasts only until that list is changed or
    // dropped.
    if (tree_.Find(name) == nullptr && session.refusedCommit &&
        SameName(session.refusedCommit->transaction, name)) {
        return session.refusedCommit->errors;
    }
    return Usable(session, name).errors;
}

void TransactionManager::DeleteErrors(SessionState& session, Transaction& transaction,
                                      std::vector<Notification>& notes) {
    // The notifications need the error numbers, so they are made before the list is cleared; a
    // session that does not push errors gets none.
    if (session.PushesErrors()) {
        for (const TransactionError& error : transaction.errors) {
            notes.push_back(ErrorDeletedNotification(transaction.name, error.number));
        }
    }
    transaction.errors.clear();
}

// Finds required fields left null in the rows that the transaction wrote, and gathers all of them
// instead of stopping at the first. Deleted rows have nothing to check.
std::vector<TransactionError> TransactionManager::Check(const Transaction& transaction) const {
    std::vector<TransactionError> errors;
    const StoreLayout& layout = storage_.Layout();
    for (const RowChange* change : transaction.log.Changes()) {
        if (change->kind == ChangeKind::kDelete) {
            continue;
        }
        const StoreLayout::Table& table = layout.Tables()[static_cast<std::size_t>(change->table)];
        // Cell 1 of a row holds its class id; a row without an integer there, or of a class that
        // the schema does not know, is passed over.
        const auto* classId = std::get_if<std::int64_t>(&change->after[1]);
        const Class* cls =
            classId != nullptr ? schema_.FindClass(static_cast<LONG>(*classId)) : nullptr;
        if (cls == nullptr) {
            continue;
        }
        for (std::size_t i = 0; i < table.fields.size(); ++i) {
            const Field& field = *table.fields[i];
            // A table may carry fields that the object's class does not have, so only those owned
            // by the class or one of its ancestors count. The fields start at cell 2: field 0 is
            // in after[2], field 3 in after[5].
            if (field.required && cls->IsOrDescendsFrom(*field.owner) &&
                IsNullCell(change->after[i + 2])) {
                TransactionError error;
                error.code = kErrorConstraint;
                error.message = u"The field " + field.name + u" of " + cls->name + u" " +
                                KCString::FromInt(change->id) + u" is required.";
                // The code names the class that declares the field, so objects of different
                // derived classes share it; objectId tells them apart.
                error.uniqueCode = u"required:" + field.owner->name + u"." + field.name;
                error.objectId = static_cast<LONG>(change->id);
                errors.push_back(std::move(error));
            }
        }
    }
    return errors;
}

}  // namespace standin::store

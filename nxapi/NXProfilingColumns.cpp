/*
 * Keeps a growing list of columns and publishes the newest through an atomic pointer, so counting
 * threads reach it without the mutex that guards additions.
 */
#include "NXProfilingColumns.h"

NXProfilingColumns glbProfilingColumns;

NXProfilingColumns::NXProfilingColumns() {
    columns_.push_back(std::make_unique<Column>(KCString()));
    current_.store(columns_.back().get(), std::memory_order_release);
}

void NXProfilingColumns::NameOrAddColumn(const KCString& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Naming the sole column with an empty string leaves it unnamed, so the next call names it
    // again.
    if (columns_.size() == 1 && columns_.front()->name.empty()) {
        columns_.front()->name = name;
        return;
    }
    columns_.push_back(std::make_unique<Column>(name));
    current_.store(columns_.back().get(), std::memory_order_release);
    currentNo_.store(static_cast<int>(columns_.size()) - 1, std::memory_order_release);
}

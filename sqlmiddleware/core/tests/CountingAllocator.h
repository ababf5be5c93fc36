// The global allocation operators of the allocation tests' own program:
// they count the calling thread's allocations and can make one of them fail.
#ifndef SQLMIDDLEWARE_TESTS_COUNTINGALLOCATOR_H_
#define SQLMIDDLEWARE_TESTS_COUNTINGALLOCATOR_H_

namespace sqlmwtest {

// Counts the calling thread's allocations from 0, and makes the
// `failing`-th of them (1 is the next one) throw std::bad_alloc; 0 fails
// none.
void StartCountingAllocations(long failing = 0);
// The allocations made since the count started; counting stops.
long StopCountingAllocations();

}  // namespace sqlmwtest

#endif  // SQLMIDDLEWARE_TESTS_COUNTINGALLOCATOR_H_

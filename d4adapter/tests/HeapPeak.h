// The bytes that the program's global operator new hands out, counted so
// that the most a piece of work holds at once can be told.  Linking
// HeapPeak.cpp replaces the program's global allocation operators; a
// program links it only when it wants the count.
#ifndef D4ADAPTER_TESTS_HEAPPEAK_H_
#define D4ADAPTER_TESTS_HEAPPEAK_H_

#include <cstddef>

namespace heappeak {

// Counts from now on: what is held now is the floor of the peak.
void Start();
// The most bytes held at once since Start, beyond those held then.
std::size_t Peak();

}  // namespace heappeak

#endif  // D4ADAPTER_TESTS_HEAPPEAK_H_

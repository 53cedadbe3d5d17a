#pragma once

// The test program replaces the global operator new to count allocations and,
// on request, to fail one: a refit must allocate nothing, and a store that
// runs out of memory must leave the history consistent.
long AllocationCount();
// The n-th allocation from now (0 = the next one) throws std::bad_alloc;
// a negative n switches the failure off.
void FailAllocationAfter(long n);

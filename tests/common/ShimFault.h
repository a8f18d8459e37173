#ifndef TESTS_COMMON_SHIMFAULT_H
#define TESTS_COMMON_SHIMFAULT_H

// A scoped failure of the store's file operations, for tests linked with the fault-injecting shim
// (UdbSqliteShimFaults): while a ShimFault lives, the failAt-th operation of the given kinds
// fails with rc (and, with persist, every later one too).

#include <Udb/BtreeShim.h>

// Only a test linked with that shim sees the class.
#ifdef UDB_SHIM_FAULTS

namespace KwTest {

class ShimFault
{
public:
    ShimFault(int failAt, int kinds, int rc, bool persist) { udbShimFaultArm(failAt, kinds, rc, persist); }
    ~ShimFault() { udbShimFaultArm(0, 0, 0, 0); }
    ShimFault(const ShimFault&) = delete;
    ShimFault& operator=(const ShimFault&) = delete;
};

} // namespace KwTest

#endif // UDB_SHIM_FAULTS

#endif // TESTS_COMMON_SHIMFAULT_H

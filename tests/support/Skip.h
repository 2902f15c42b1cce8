#pragma once

#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <string>

// The one way a test says that this machine cannot run it, with the reason.
//
// SKIP_UNLESS(condition, reason): where condition does not hold (a system
// without FIFOs, a user who is not root), the test ends as skipped.
// SKIP_UNLESS_INSTALLED(condition, reason): the same for what CI installs
// and runs as (a tool, a FUSE file system, root), where under CI=true its
// absence fails the test instead, so that CI never passes by skipping.
// Both end the test they are written in, as GTEST_SKIP does; for one row of
// a table, unlessInstalled says whether to pass the row over instead.
// reason is streamed as it is written, pieces joined by << included, so it
// takes no parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define SKIP_UNLESS(condition, reason)                                                             \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            GTEST_SKIP() << reason;                                                                \
        }                                                                                          \
    } while (false)

#define SKIP_UNLESS_INSTALLED(condition, reason)                                                   \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            if (::sorvex::test::underCi()) {                                                       \
                FAIL() << reason;                                                                  \
            }                                                                                      \
            GTEST_SKIP() << reason;                                                                \
        }                                                                                          \
    } while (false)
// NOLINTEND(bugprone-macro-parentheses)

namespace sorvex::test {

// For one row of a table that needs what CI installs: false, and under
// CI=true a failure recorded, where condition does not hold, so that the
// row is passed over and the rest of the table still runs.
inline bool unlessInstalled(bool condition, const std::string& reason)
{
    if (!condition && underCi()) {
        ADD_FAILURE() << reason;
    }
    return condition;
}

} // namespace sorvex::test

#pragma once
// Runs a check in a fresh process of the test program (a death test in its threadsafe style), for
// the cases whose fault is a crash or a hang, which would otherwise end or stall every test of the
// program: the check passes when it returns true and the process then exits normally. A check
// still running after a minute is ended by SIGALRM, so a hang fails the test instead of waiting
// for the test runner's time limit.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

template <class Check>
void ExpectInFreshProcess(Check check) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(60);
            std::exit(check() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

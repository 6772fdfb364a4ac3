// The test main of suites that start detached workers (render, reader, jobs): those may still
// be running when the last test ends, so the process ends without running static destructors
// under them, as the program itself does. The suites' shared scratch folders are removed first.
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    test::remove_remaining_temp_dirs();
    std::fflush(nullptr);
    std::_Exit(result);
}

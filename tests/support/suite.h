#pragma once

// Included ahead of every test file (force-included, or through the precompiled header). The
// test files of one folder are linked into one program; each keeps its usual QTEST_MAIN line,
// which here registers the test class under its file's name instead of defining main(). The
// program then runs the one test file named by its first argument, in a process of its own as
// before (see suite_main.cpp).
#include <QtTest/qtest.h>

namespace testsuite {

using Runner = int (*)(int argc, char *argv[]);

// Registers a test file's runner under the file's name; returns a value to keep in a static.
int add(const char *file, Runner run);

} // namespace testsuite

#undef QTEST_MAIN_WRAPPER
#define QTEST_MAIN_WRAPPER(TestObject, ...)                                                                  \
    [[maybe_unused]] static const int qingchuanSuiteEntry =                                                  \
        ::testsuite::add(__FILE__, [](int argc, char *argv[]) -> int {                                       \
            QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                               \
            __VA_ARGS__                                                                                      \
            TestObject tc;                                                                                   \
            QTEST_SET_MAIN_SOURCE_PATH                                                                       \
            return QTest::qExec(&tc, argc, argv);                                                            \
        });

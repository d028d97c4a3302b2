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

// How a file's QTEST_MAIN becomes a registration: QTEST_MAIN, QTEST_GUILESS_MAIN and
// QTEST_APPLESS_MAIN all hand the test class and the application set-up to QTEST_MAIN_WRAPPER,
// which writes main(); redefined here, it writes a registered runner instead, a copy of Qt's
// main() body. Qt marks that macro internal, so a Qt update may change it unannounced:
// - QTEST_MAIN stops going through it (renamed, dropped): every test file defines main()
//   again and the link fails with "multiple definition of main";
// - its main() does more or otherwise (a new step before the test object, the set-up passed
//   another way): the copy below would quietly leave that out;
// - QTest::Internal::callInitMain, which the copy calls, is renamed: the copy does not compile.
// The checks below turn the first two into a build error that names this file: they compare
// Qt's macros, with the macros they use held unexpanded, with the text this copy was made from
// (Qt 6.4). When they fail, read QTEST_MAIN_WRAPPER in <QtTest/qtest.h>, bring the copy in
// line, then the expected texts.
namespace testsuite::detail {

// Equal apart from blanks: how a stringified expansion is spaced is the compiler's choice.
constexpr bool sameTokens(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        while (*a == ' ')
            ++a;
        while (*b == ' ')
            ++b;
        if (*a != *b)
            return false;
        if (*a == '\0')
            return true;
    }
}

} // namespace testsuite::detail

#define QINGCHUAN_SUITE_TEXT_(...) #__VA_ARGS__
#define QINGCHUAN_SUITE_TEXT(...) QINGCHUAN_SUITE_TEXT_(__VA_ARGS__)

#pragma push_macro("QTEST_MAIN_WRAPPER")
#pragma push_macro("QTEST_MAIN_SETUP")
#pragma push_macro("QTEST_QAPP_SETUP")
#pragma push_macro("QTEST_SET_MAIN_SOURCE_PATH")
#pragma push_macro("TESTLIB_SELFCOVERAGE_START")
#pragma push_macro("QT_PREPEND_NAMESPACE")
// A macro that names itself stays as written where it is expanded.
#undef QTEST_MAIN_SETUP
#define QTEST_MAIN_SETUP() QTEST_MAIN_SETUP()
#undef QTEST_QAPP_SETUP
#define QTEST_QAPP_SETUP(klaz) QTEST_QAPP_SETUP(klaz)
#undef QTEST_SET_MAIN_SOURCE_PATH
#define QTEST_SET_MAIN_SOURCE_PATH QTEST_SET_MAIN_SOURCE_PATH
#undef TESTLIB_SELFCOVERAGE_START
#define TESTLIB_SELFCOVERAGE_START(name) TESTLIB_SELFCOVERAGE_START(name)
#undef QT_PREPEND_NAMESPACE
#define QT_PREPEND_NAMESPACE(name) QT_PREPEND_NAMESPACE(name)
static_assert(::testsuite::detail::sameTokens(
                  QINGCHUAN_SUITE_TEXT(QTEST_MAIN_WRAPPER(TestObject, SETUP)),
                  "int main(int argc, char *argv[]) { TESTLIB_SELFCOVERAGE_START(\"TestObject\") "
                  "QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>(); SETUP "
                  "TestObject tc; QTEST_SET_MAIN_SOURCE_PATH return QTest::qExec(&tc, argc, argv); }"),
              "Qt's QTEST_MAIN_WRAPPER has changed: bring the copy in tests/support/suite.h in line");
#undef QTEST_MAIN_WRAPPER
#define QTEST_MAIN_WRAPPER(TestObject, ...) QTEST_MAIN_WRAPPER(TestObject, __VA_ARGS__)
static_assert(::testsuite::detail::sameTokens(QINGCHUAN_SUITE_TEXT(QTEST_MAIN(TestObject)),
                                              "QTEST_MAIN_WRAPPER(TestObject, QTEST_MAIN_SETUP())") &&
                  ::testsuite::detail::sameTokens(
                      QINGCHUAN_SUITE_TEXT(QTEST_GUILESS_MAIN(TestObject)),
                      "QTEST_MAIN_WRAPPER(TestObject, QTEST_QAPP_SETUP(QCoreApplication))") &&
                  ::testsuite::detail::sameTokens(QINGCHUAN_SUITE_TEXT(QTEST_APPLESS_MAIN(TestObject)),
                                                  "QTEST_MAIN_WRAPPER(TestObject, )"),
              "Qt's QTEST_MAIN no longer goes through QTEST_MAIN_WRAPPER as tests/support/suite.h expects");
#pragma pop_macro("QT_PREPEND_NAMESPACE")
#pragma pop_macro("TESTLIB_SELFCOVERAGE_START")
#pragma pop_macro("QTEST_SET_MAIN_SOURCE_PATH")
#pragma pop_macro("QTEST_QAPP_SETUP")
#pragma pop_macro("QTEST_MAIN_SETUP")
#pragma pop_macro("QTEST_MAIN_WRAPPER")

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

/*
 * Gathers runners from test files under their file stems and runs the one named by the first
 * command line argument, so one program can hold many QtTest suites. testsuite::add fills the list
 * behind entries(); main sorts it, looks for an exact match and returns the runner's result, or 2
 * after printing the known names.
 */
#include "support/suite.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<std::string, testsuite::Runner>> &entries()
{
    // Built on first use, so add() may be called during static initialisation of another file.
    static std::vector<std::pair<std::string, testsuite::Runner>> list;
    return list;
}

// "…/tests/pages/reader/test_reader_logic.cpp" → "test_reader_logic"
std::string stem(const char *file)
{
    std::string name(file);
    if (const auto slash = name.find_last_of('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    if (const auto dot = name.find('.'); dot != std::string::npos)
        name.erase(dot);
    return name;
}

} // namespace

int testsuite::add(const char *file, Runner run)
{
    entries().emplace_back(stem(file), run);
    return int(entries().size());
}

// usage: program test_file_name [QtTest options and test functions]
int main(int argc, char *argv[])
{
    auto &list = entries();
    std::sort(list.begin(), list.end());
    const auto found = argc < 2 ? list.end() : std::find_if(list.begin(), list.end(), [&](const auto &entry) {
        return entry.first == argv[1];
    });
    if (found == list.end()) {
        std::fprintf(stderr, "usage: %s TEST [QtTest arguments]\nTEST is one of:\n",
                     argc > 0 ? argv[0] : "tests");
        for (const auto &entry : list)
            std::fprintf(stderr, "  %s\n", entry.first.c_str());
        return 2;
    }
    // QtTest sees the program name followed by the arguments meant for it.
    std::vector<char *> args(argv, argv + argc);
    // The search above has ensured argc >= 2: {prog, test_x, -v2} becomes {prog, -v2, nullptr},
    // with count 2.
    args.erase(args.begin() + 1);
    args.push_back(nullptr);
    int count = argc - 1;
    return found->second(count, args.data());
}

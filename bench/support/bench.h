#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What every benchmark shares: its options, the clock the programs it launches also read, the
// median and percentiles, waiting on the event loop, and the figure lines tools/bench prints.
namespace bench {

// The monotonic clock in nanoseconds (std::chrono::steady_clock, CLOCK_MONOTONIC on Linux), the
// same in every process of the machine.
qint64 monotonicNs();

// The median of `values` (0 for none).
double median(QList<double> values);
// The value below which `share` of `values` lie, by nearest rank (0 for none).
double percentile(QList<double> values, double share);

// Runs the event loop until `done` holds or `timeoutMs` has passed, and tells whether it holds.
// What the program let go with deleteLater goes meanwhile, as under exec().
bool waitFor(int timeoutMs, const std::function<bool()> &done);

// "--name N" or "--name=N" among the program's arguments, else `fallback`.
int intOption(const QStringList &arguments, const QString &name, int fallback);

// Benchmarks that play sound run inside a private sound server with a null sink
// (tests/support/with_pulse.sh). Called first thing in main(): outside such a session the program
// starts again inside one (and does not return); inside, it returns.
void runInsideSoundSession(int argc, char *argv[]);
// Whether the session's sound server came up; says why not on stderr.
bool soundSessionStarted();

// One figure line: "<benchmark>  <what>  <value> <unit>", and with a goal "goal <= N  met|MISSED".
// Returns whether the goal (if any) is met.
bool report(const QString &benchmark, const QString &what, double value, const QString &unit, int decimals,
            std::optional<double> atMost = std::nullopt);

} // namespace bench

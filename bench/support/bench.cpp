#include "support/bench.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <unistd.h>

namespace bench {

qint64 monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double percentile(QList<double> values, double share)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = qsizetype(std::ceil(share * double(values.size()))) - 1;
    return values.at(std::clamp<qsizetype>(at, 0, values.size() - 1));
}

bool waitFor(int timeoutMs, const std::function<bool()> &done)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

int intOption(const QStringList &arguments, const QString &name, int fallback)
{
    const QString flag = QStringLiteral("--") + name;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString text;
        if (arguments[i] == flag && i + 1 < arguments.size())
            text = arguments[i + 1];
        else if (arguments[i].startsWith(flag + QLatin1Char('=')))
            text = arguments[i].mid(flag.size() + 1);
        else
            continue;
        bool ok = false;
        const int value = text.toInt(&ok);
        if (ok && value > 0)
            return value;
        std::fprintf(stderr, "bench: ignoring %s %s\n", qPrintable(flag), qPrintable(text));
    }
    return fallback;
}

bool report(const QString &benchmark, const QString &what, double value, const QString &unit, int decimals,
            std::optional<double> atMost)
{
    const QString figure = QString::number(value, 'f', decimals) + QLatin1Char(' ') + unit;
    QString line =
        QStringLiteral("%1  %2  %3").arg(benchmark, what.leftJustified(40), figure.leftJustified(12));
    const bool met = !atMost || value <= *atMost;
    if (atMost)
        line += QStringLiteral("  goal <= %1  %2")
                    .arg(QString::number(*atMost), met ? QStringLiteral("met") : QStringLiteral("MISSED"));
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
    return met;
}

void runInsideSoundSession(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsEmpty("QINGCHUAN_PULSE_SESSION"))
        return;
    const QByteArray wrapper = QByteArrayLiteral(QINGCHUAN_SOURCE_DIR "/tests/support/with_pulse.sh");
    std::vector<char *> command{const_cast<char *>(wrapper.constData())};
    for (int i = 0; i < argc; ++i)
        command.push_back(argv[i]);
    command.push_back(nullptr);
    execv(wrapper.constData(), command.data());
    std::perror("bench: with_pulse.sh");
    std::exit(1);
}

bool soundSessionStarted()
{
    if (qgetenv("QINGCHUAN_PULSE_SESSION") == "1")
        return true;
    std::fprintf(stderr, "bench: no sound server could start\n");
    return false;
}

} // namespace bench

#include "support/exchange_watch.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace testenv {

namespace {

bool matches(const NetworkRecord &record, const QString &method, const QString &target)
{
    if (!method.isEmpty() && record.method().compare(method, Qt::CaseInsensitive) != 0)
        return false;
    const QString path = record.path();
    if (target.isEmpty())
        return true;
    if (!path.startsWith(target))
        return false;
    if (path.size() == target.size())
        return true;
    const QChar next = path.at(target.size());
    return next == QLatin1Char('?') || next == QLatin1Char('&');
}

} // namespace

ExchangeWatch::ExchangeWatch() : m_before(NetworkLogger::instance().records())
{}

QList<NetworkRecordPtr> ExchangeWatch::since() const
{
    QList<NetworkRecordPtr> out;
    for (const NetworkRecordPtr &record : NetworkLogger::instance().records())
        if (!m_before.contains(record))
            out.append(record);
    return out;
}

int ExchangeWatch::begun(const QString &method, const QString &target) const
{
    const QList<NetworkRecordPtr> records = since();
    return int(std::count_if(records.begin(), records.end(),
                             [&](const NetworkRecordPtr &r) { return matches(*r, method, target); }));
}

int ExchangeWatch::finished(const QString &method, const QString &target) const
{
    const QList<NetworkRecordPtr> records = since();
    return int(std::count_if(records.begin(), records.end(), [&](const NetworkRecordPtr &r) {
        return matches(*r, method, target) && !r->isPending();
    }));
}

bool handleQueued(int timeoutMs)
{
    // Posted events are handled in the order posted, and zero-time timers in the order made:
    // a queued call that then starts a zero-time timer comes after both kinds queued before.
    // Shared, as a loop that gives up early leaves the call queued.
    const auto reached = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [reached] { QTimer::singleShot(0, QCoreApplication::instance(), [reached] { *reached = true; }); },
        Qt::QueuedConnection);
    return QTest::qWaitFor([&reached] { return *reached; }, timeoutMs);
}

} // namespace testenv

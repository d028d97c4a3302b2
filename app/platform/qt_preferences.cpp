/*
 * Keeps preferences in memory in m_values and writes the whole map to a file on one worker thread.
 * The constructor starts the read; reads and changes wait for it in ensureLoaded, and changes
 * asked for before it ends are kept in m_early. A change then goes to writeOut, which joins or
 * creates m_pending, and startPendingWrite moves that to m_running with a snapshot of the values.
 * The worker does not touch the map, so there is no lock, and the store has to be used from one
 * thread.
 */
#include "platform/qt_preferences.h"

#include "base/errors.h"

#include <QCoroFuture>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent>

#include <cmath>

namespace {

const QLatin1String intTag("int");
const QLatin1String doubleTag("double");

// Integers beyond this are not exact as JSON numbers and go into the file as decimal text.
constexpr qint64 exactJsonInteger = qint64(1) << 53;

QJsonValue encodeDouble(double value)
{
    // JSON has no NaN or infinity, so these become text that decodeTagged turns back.
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    return value;
}

QVariant decodeTagged(const QJsonObject &object)
{
    // A tagged value has exactly one member; an object of another size gives an invalid value,
    // which decode drops.
    if (object.size() != 1)
        return {};
    if (object.contains(intTag)) {
        const QJsonValue v = object.value(intTag);
        // Text carries integers too large for an exact double: "9007199254740993" comes back
        // whole, where a double would end in 992.
        if (v.isString()) {
            bool ok = false;
            const qint64 parsed = v.toString().toLongLong(&ok);
            return ok ? QVariant(parsed) : QVariant();
        }
        if (v.isDouble())
            return QVariant(qint64(v.toDouble()));
        return {};
    }
    if (object.contains(doubleTag)) {
        const QJsonValue v = object.value(doubleTag);
        if (v.isDouble())
            return QVariant(v.toDouble());
        const QString text = v.toString();
        if (text == QLatin1String("nan"))
            return QVariant(std::nan(""));
        if (text == QLatin1String("inf"))
            return QVariant(HUGE_VAL);
        if (text == QLatin1String("-inf"))
            return QVariant(-HUGE_VAL);
        return {};
    }
    return {};
}

void ensurePrivateFolder(const QString &path)
{
    QDir().mkpath(path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QMap<QString, QVariant> readFile(const QString &path)
{
    QFile file(path);
    // A missing file, as on a first start, gives an empty map.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QtPreferencesStore::decode(file.readAll());
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    ensurePrivateFolder(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The session's user record lives here: readable by this user only.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // Leaving without commit drops the temporary file and keeps the old one.
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

} // namespace

QtPreferencesStore::QtPreferencesStore(const QString &filePath) : m_filePath(filePath)
{
    // One thread makes the read and the writes run in the order they were queued.
    m_worker.setMaxThreadCount(1);
    m_loading = QtConcurrent::run(&m_worker, readFile, m_filePath);
}

QtPreferencesStore::~QtPreferencesStore()
{
    // After this the running write has its result, but its continuation may still be waiting for
    // the event loop.
    m_worker.waitForDone();
    // The continuations go with the store: settle here what they would have settled.
    if (m_running) {
        m_running->addResult(m_runningFuture.result());
        m_running->finish();
    }
    if (m_pending) {
        // Written on the calling thread with the newest values; the worker is idle by now.
        m_pending->addResult(writeFile(m_filePath, encode(m_values)));
        m_pending->finish();
    }
}

QString QtPreferencesStore::defaultFilePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("preferences.json"));
}

QVariant QtPreferencesStore::normalized(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return value;
    case QMetaType::Bool:
        return value;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QVariant(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Values from 2^63 up do not fit qint64 and would turn negative, so they are refused.
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return {};
        return QVariant(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return QVariant(value.toDouble());
    default:
        return {};
    }
}

QByteArray QtPreferencesStore::encode(const QMap<QString, QVariant> &values)
{
    QJsonObject object;
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QVariant &v = it.value();
        switch (v.metaType().id()) {
        case QMetaType::QString:
            object.insert(it.key(), v.toString());
            break;
        case QMetaType::Bool:
            object.insert(it.key(), v.toBool());
            break;
        case QMetaType::LongLong: {
            const qint64 n = v.toLongLong();
            // The bounds are strict: 2^53 itself is already written as text, because 2^53 + 1
            // rounds to the same double.
            const bool exact = n > -exactJsonInteger && n < exactJsonInteger;
            object.insert(it.key(),
                          QJsonObject{{intTag, exact ? QJsonValue(double(n)) : QString::number(n)}});
            break;
        }
        case QMetaType::Double:
            object.insert(it.key(), QJsonObject{{doubleTag, encodeDouble(v.toDouble())}});
            break;
        default:
            break;
        }
    }
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QMap<QString, QVariant> QtPreferencesStore::decode(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        // An empty file counts as having no preferences and gives no warning.
        if (!json.isEmpty())
            qWarning() << "preferences: the file is unreadable, starting empty";
        return {};
    }
    QMap<QString, QVariant> values;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue v = it.value();
        QVariant decoded;
        if (v.isString())
            decoded = v.toString();
        else if (v.isBool())
            decoded = v.toBool();
        else if (v.isObject())
            decoded = decodeTagged(v.toObject());
        else if (v.isDouble()) {
            // An untagged number (a hand-edited file): whole numbers read as integers.
            const double d = v.toDouble();
            // An untagged 3 or 3.0 reads as the integer 3, while 2.5 stays a double.
            if (std::floor(d) == d && std::abs(d) < double(exactJsonInteger))
                decoded = qint64(d);
            else
                decoded = d;
        }
        // Null, arrays and unknown tags are invalid here and left out, so the next write drops
        // them from the file.
        if (decoded.isValid())
            values.insert(it.key(), decoded);
    }
    return values;
}

QCoro::Task<> QtPreferencesStore::ensureLoaded()
{
    if (m_loaded)
        co_return;
    QMap<QString, QVariant> loaded = co_await m_loading;
    // Callers waiting for the same read resume in no particular order: the first one applies
    // the file and every change asked for meanwhile, in the order they were asked for.
    if (!m_loaded) {
        m_values = std::move(loaded);
        // The last change to a key wins: setting it to 2 and then removing it leaves it absent,
        // whatever the file held.
        for (const auto &[key, value] : std::as_const(m_early)) {
            if (value.isValid())
                m_values.insert(key, value);
            else
                m_values.remove(key);
        }
        m_early.clear();
        // Nothing suspends between the replay and this line, so no change can slip into m_early
        // after it was emptied.
        m_loaded = true;
    }
}

QCoro::Task<> QtPreferencesStore::writeOut()
{
    // If change A finds nothing running, its write starts at once; B then creates m_pending and C
    // joins it, so three changes make two file writes. The local pointer keeps the promise at hand
    // when startPendingWrite empties m_pending.
    std::shared_ptr<QPromise<bool>> write = m_pending;
    if (!write) {
        write = std::make_shared<QPromise<bool>>();
        write->start();
        m_pending = write;
        if (!m_running)
            startPendingWrite();
    }
    // The store may be gone when the coroutine resumes, so the path is copied and no member is
    // used after the wait.
    const QString path = m_filePath;
    QFuture<bool> written = write->future();
    const bool ok = co_await written;
    if (!ok) {
        qWarning() << "preferences: could not write" << path;
        // The changed value stays in memory after a failure, and the next write includes it.
        throw AppError(QStringLiteral("无法保存设置，请检查磁盘空间和权限"));
    }
}

void QtPreferencesStore::startPendingWrite()
{
    // With m_pending emptied, a later change asks for a new write instead of joining one whose
    // values are already taken.
    m_running = std::exchange(m_pending, nullptr);
    ++m_fileWrites;
    // encode runs here, before the hand-over, so the worker gets finished bytes.
    m_runningFuture = QtConcurrent::run(&m_worker, writeFile, m_filePath, encode(m_values));
    m_runningFuture.then(&m_context, [this](bool ok) {
        // The next write starts before done is settled: a waiter that resumes may change a value
        // at once and must find m_running and m_pending up to date.
        const std::shared_ptr<QPromise<bool>> done = std::exchange(m_running, nullptr);
        if (m_pending)
            startPendingWrite();
        done->addResult(ok);
        done->finish();
    });
}

QCoro::Task<QVariant> QtPreferencesStore::value(const QString &key)
{
    return valueOf(key);
}

QCoro::Task<> QtPreferencesStore::setValue(const QString &key, const QVariant &value)
{
    return store(key, value);
}

QCoro::Task<> QtPreferencesStore::remove(const QString &key)
{
    return erase(key);
}

QCoro::Task<QVariant> QtPreferencesStore::valueOf(QString key)
{
    co_await ensureLoaded();
    // An absent key gives an invalid QVariant. A change shows here before it reaches the disk.
    co_return m_values.value(key);
}

QCoro::Task<> QtPreferencesStore::store(QString key, QVariant value)
{
    const QVariant stored = normalized(value);
    if (!stored.isValid()) {
        qWarning() << "preferences: refusing a value of type" << value.typeName() << "for" << key;
        throw AppError(QStringLiteral("无法保存设置"));
    }
    // Applied before the first wait, so changes take effect in the order of the calls.
    if (m_loaded)
        m_values.insert(key, stored);
    else
        m_early.append({key, stored});
    co_await ensureLoaded();
    co_await writeOut();
}

// store refuses invalid values, so an invalid one in m_early can only mean removal. The file is
// written even when the key was absent.
QCoro::Task<> QtPreferencesStore::erase(QString key)
{
    if (m_loaded)
        m_values.remove(key);
    else
        m_early.append({key, QVariant()});
    co_await ensureLoaded();
    co_await writeOut();
}

QCoro::Task<QStringList> QtPreferencesStore::keys()
{
    co_await ensureLoaded();
    // QMap gives the keys in ascending order.
    co_return m_values.keys();
}

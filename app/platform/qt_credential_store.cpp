/*
 * Reads, writes and deletes secrets through QtKeychain. The public methods pass their arguments on
 * to private coroutines, which build a job with makeJob, wait for it in run and turn its error
 * code into the result. On read and remove a missing entry is an ordinary answer, while other
 * errors are logged with warn.
 */
#include "platform/qt_credential_store.h"

#include <QCoroSignal>
#include <QDebug>

#include <qt6keychain/keychain.h>

#include <memory>

namespace {

struct JobDeleter
{
    // A coroutine may resume from inside the job's finished signal, so deletion waits for the
    // event loop.
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};

template<class JobType> using JobPtr = std::unique_ptr<JobType, JobDeleter>;

template<class JobType> JobPtr<JobType> makeJob(const QString &service, const QString &key)
{
    JobPtr<JobType> job(new JobType(service));
    // The result is read after finished, so the job must not delete itself; JobPtr does that.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Runs the job to its end. Some back ends report a failure from inside start(), so the
// finish is caught from before the start.
QCoro::Task<> run(QKeychain::Job *job)
{
    bool done = false;
    auto connection = QObject::connect(job, &QKeychain::Job::finished, job, [&done] { done = true; });
    job->start();
    // Waiting for a signal that has already gone out would suspend for good.
    if (!done)
        co_await qCoro(job, &QKeychain::Job::finished);
    // The slot writes to done in this coroutine's frame, so it must go before the frame does.
    QObject::disconnect(connection);
}

void warn(const char *what, const QKeychain::Job &job)
{
    // The key names an item, never the secret.
    qWarning().noquote() << "credential store:" << what << job.key() << "failed:" << job.error()
                         << job.errorString();
}

} // namespace

QtCredentialStore::QtCredentialStore(const QString &service) : m_service(service)
{}

QCoro::Task<std::optional<QString>> QtCredentialStore::read(const QString &key)
{
    return readItem(key);
}

QCoro::Task<bool> QtCredentialStore::write(const QString &key, const QString &secret)
{
    return writeItem(key, secret);
}

QCoro::Task<bool> QtCredentialStore::remove(const QString &key)
{
    return removeItem(key);
}

QCoro::Task<std::optional<QString>> QtCredentialStore::readItem(QString key)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    co_await run(job.get());
    if (job->error() == QKeychain::NoError)
        co_return job->textData();
    if (job->error() != QKeychain::EntryNotFound)
        warn("read", *job);
    co_return std::nullopt;
}

QCoro::Task<bool> QtCredentialStore::writeItem(QString key, QString secret)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(secret);
    co_await run(job.get());
    if (job->error() == QKeychain::NoError)
        co_return true;
    warn("write", *job);
    co_return false;
}

QCoro::Task<bool> QtCredentialStore::removeItem(QString key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    co_await run(job.get());
    // The wanted state is that the entry is absent, so removing it twice succeeds both times.
    if (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound)
        co_return true;
    warn("delete", *job);
    co_return false;
}

#pragma once

#include "base/errors.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

// A failure of the installer download; the dialog shows its own fixed text, so these texts are
// for the log and for tests.
class UpdateInstallError : public AppError
{
public:
    explicit UpdateInstallError(const QString &text) : AppError(text) {}
};

// The fraction of the package received so far, or nothing while the total is unknown.
using UpdateProgress = std::function<void(std::optional<double>)>;

// How long a download may wait: for the status and headers, and then for each next chunk of the
// body (the whole body has no time limit); and the largest package taken.
struct UpdateDownloadLimits
{
    std::chrono::milliseconds headers{30000};
    std::chrono::milliseconds stall{60000};
    qint64 maxBytes = 1LL << 30;
};

// The file name the package is saved under: the last path segment, percent-decoded, with
// everything but ASCII letters, digits, ".", "_" and "-" replaced by "_"; a name for the
// system's kind of package when the address has none.
QString safeFileName(const QUrl &address);

// Downloads the package into a new private folder in the temporary directory, checks its
// Ed25519 signature (the raw 64 bytes at the package address + ".sig") against the installation's
// update key and hands the verified file to the system. Fails with UpdateInstallError otherwise,
// and then removes the folder.
QCoro::Task<> downloadAndLaunchUpdate(QUrl packageUrl, UpdateProgress onProgress,
                                      UpdateDownloadLimits limits = {});

/*
 * Turns the server's update answer into an offer and runs the install behind the update dialog.
 * fetchAvailableUpdate asks the server and yields an AppUpdate only when the answer is complete;
 * an AppUpdateInstall then owns that record. Its install() moves through Downloading to Launched
 * or Failed, and setState announces each move with changed(), after which the dialog reads the
 * getters again. Download progress arrives through a callback between those moves and ends up as
 * the whole percentage that percent() gives.
 */
#include "pages/update/update_checker_logic.h"

#include "platform/platform.h"
#include "services/api.h"
#include "services/api_account.h"
#include "services/async.h"
#include "services/update_installer_io.h"

#include <QDebug>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

// The text form of a member: numbers without a needless fraction, absent as empty text.
QString textForm(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isDouble()) {
        const double d = value.toDouble();
        // The bound keeps the cast inside qint64 and in the range where a double holds whole
        // numbers exactly. So 3.0 becomes "3", while 2.5 goes on to the general form below.
        if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 1e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    return {};
}

// Accepts true, the number 1 and the text "1". All else, including the text "true" and an absent
// member, means not forced.
bool forceFlag(const QJsonValue &value)
{
    return (value.isBool() && value.toBool()) || (value.isDouble() && value.toDouble() == 1.0) ||
           (value.isString() && value.toString() == QLatin1String("1"));
}

std::optional<QUrl> parsePackageUrl(const QString &text)
{
    const QUrl url(text);
    if (text.isEmpty() || !url.isValid())
        return std::nullopt;
    return url;
}

} // namespace

AppUpdate AppUpdate::fromJson(const QJsonObject &object)
{
    AppUpdate update;
    update.version = textForm(object.value(QLatin1String("version")));
    update.downloadUrl = textForm(object.value(QLatin1String("download_url")));
    update.releaseNotes = textForm(object.value(QLatin1String("release_notes")));
    update.forceUpdate = forceFlag(object.value(QLatin1String("force_update")));
    return update;
}

QCoro::Task<std::optional<AppUpdate>> fetchAvailableUpdate()
{
    const QString platform = platformName();
    // The server decides what each desktop platform is offered.
    if (platform != QLatin1String("macos") && platform != QLatin1String("windows") &&
        platform != QLatin1String("linux"))
        co_return std::nullopt;
    try {
        QCoro::Task<QJsonObject> check = AccountApi::checkUpdate(platform, api().appVersion());
        const QJsonObject answer = co_await check;
        const QJsonValue hasUpdate = answer.value(QLatin1String("has_update"));
        // Stricter than forceFlag: a number or text here counts as no update.
        if (!hasUpdate.isBool() || !hasUpdate.toBool())
            co_return std::nullopt;
        const QJsonValue latest = answer.value(QLatin1String("latest"));
        if (!latest.isObject())
            co_return std::nullopt;
        AppUpdate update = AppUpdate::fromJson(latest.toObject());
        // Release notes may be missing, but without a version or an address there is nothing to
        // offer.
        if (update.version.isEmpty() || update.downloadUrl.isEmpty())
            co_return std::nullopt;
        co_return update;
    } catch (const std::exception &error) {
        // Network, status or shape: no update is offered, and the app carries on.
        logFailure("the update check", error);
        co_return std::nullopt;
    }
}

AppUpdateInstall::AppUpdateInstall(AppUpdate update, QObject *parent)
    : QObject(parent), m_update(std::move(update))
{}

std::optional<int> AppUpdateInstall::percent() const
{
    if (!m_progress)
        return std::nullopt;
    // Clamping comes before rounding, so a fraction above 1 still shows 100. For example, 0.456
    // gives 45.6 and then 46.
    return int(std::lround(std::clamp(*m_progress * 100.0, 0.0, 100.0)));
}

QString AppUpdateInstall::installButtonText() const
{
    return m_state == State::Failed ? QStringLiteral("重新下载") : QStringLiteral("立即更新");
}

// Every change of state clears the progress and replaces the message, so a retry starts with an
// unknown percentage and without the last failure's text. The fields are set before the signal,
// because listeners read them back through the getters.
void AppUpdateInstall::setState(State state, std::optional<QString> failureMessage)
{
    m_state = state;
    m_progress.reset();
    m_failureMessage = std::move(failureMessage);
    Q_EMIT changed();
}

QCoro::Task<> AppUpdateInstall::install()
{
    // Only a running download blocks a new one; after Failed or Launched the install can start
    // again.
    if (m_state == State::Downloading)
        co_return;
    const std::optional<QUrl> url = parsePackageUrl(m_update.downloadUrl);
    if (!url) {
        setState(State::Failed, QStringLiteral("安装包链接无效，请联系管理员"));
        co_return;
    }
    // Set before the first suspension, so a second call during the download meets the guard above.
    setState(State::Downloading);

    // The dialog may destroy this object while the download is suspended. The guarded pointer then
    // turns null, and it is checked before each later use of the object.
    QPointer self(this);
    const UpdateProgress onProgress = [self](std::optional<double> fraction) {
        // A report that comes after the state has left Downloading would bring back progress that
        // setState has cleared.
        if (!self || self->m_state != State::Downloading)
            return;
        // Read before the fraction is overwritten. Going from 0.101 to 0.104 stays at 10 and is
        // silent; 0.106 gives 11 and signals. The first known fraction also signals, since no
        // value differs from 0.
        const std::optional<int> before = self->percent();
        self->m_progress = fraction;
        // A large package arrives in thousands of chunks; redraw only when the shown number moves.
        if (self->percent() != before)
            Q_EMIT self->changed();
    };
    try {
        QCoro::Task<> download = downloadAndLaunchUpdate(*url, onProgress);
        co_await download;
        if (self)
            self->setState(State::Launched);
    } catch (const AppError &error) {
        // The failure's own text is for the log; the user gets one clear instruction.
        qWarning().noquote() << "update install failed:" << error.text();
        if (self)
            self->setState(State::Failed, QStringLiteral("自动下载或启动安装程序失败，请重试"));
    }
}

void AppUpdateInstall::openInBrowser() const
{
    const std::optional<QUrl> url = parsePackageUrl(m_update.downloadUrl);
    // The address comes from the server's answer, so other schemes, such as a local file, are not
    // passed to the system's opener.
    if (!url || (url->scheme() != QLatin1String("https") && url->scheme() != QLatin1String("http")))
        return;
    platform().links().open(*url);
}

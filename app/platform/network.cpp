#include "platform/network.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

void abortExchangesInFlight(QNetworkAccessManager &manager)
{
    // What a waiter does once its reply ends may delete other replies, hence the guarded list.
    const QList<QNetworkReply *> replies = manager.findChildren<QNetworkReply *>();
    const QList<QPointer<QNetworkReply>> inFlight(replies.begin(), replies.end());
    for (const QPointer<QNetworkReply> &reply : inFlight)
        if (reply && reply->isRunning())
            reply->abort();
}

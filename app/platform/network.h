#pragma once

class QNetworkAccessManager;

// The one network access manager of the process. Its disk cache (bounded, in the private
// cache folder) serves the network images; API requests bypass it.
class NetworkAccess
{
public:
    virtual ~NetworkAccess() = default;
    virtual QNetworkAccessManager *manager() = 0;
};

// Aborts every exchange of `manager` still in flight. Deleting a manager deletes its replies
// without a finished signal, and a coroutine waiting for one would stay suspended for good;
// each implementation calls this before its manager goes.
void abortExchangesInFlight(QNetworkAccessManager &manager);

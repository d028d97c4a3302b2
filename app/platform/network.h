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

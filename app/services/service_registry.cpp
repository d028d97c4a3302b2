#include "services/service_registry.h"

ServiceRegistry &ServiceRegistry::instance()
{
    static ServiceRegistry registry;
    return registry;
}

void ServiceRegistry::clear()
{
    // Services may refer to each other while they go; take them out of the map first.
    auto services = std::move(m_services);
    m_services.clear();
    services.clear();
}

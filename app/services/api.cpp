#include "services/api.h"

#include "services/service_registry.h"

Api::Api(QObject *parent) : QObject(parent)
{}

Api::~Api() = default;

Api &api()
{
    return service<Api>();
}

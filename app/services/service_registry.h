#pragma once

#include <QObject>

#include <memory>
#include <typeindex>
#include <unordered_map>

// The process-wide services (the API client, the network log, the playback history, the word
// pronouncer) are created on first use here. The application owns the registry and clears it
// before it quits; a test installs its own instance before the first use.
class ServiceRegistry
{
public:
    static ServiceRegistry &instance();

    template<class T>
    T &get()
    {
        auto it = m_services.find(std::type_index(typeid(T)));
        if (it == m_services.end())
            it = m_services.emplace(std::type_index(typeid(T)), std::shared_ptr<QObject>(new T)).first;
        return *static_cast<T *>(it->second.get());
    }

    template<class T>
    void install(std::unique_ptr<T> service)
    {
        m_services[std::type_index(typeid(T))] = std::shared_ptr<QObject>(service.release());
    }

    template<class T>
    bool has() const
    {
        return m_services.count(std::type_index(typeid(T))) != 0;
    }

    // Drops every service; the next use creates a fresh one.
    void clear();

private:
    std::unordered_map<std::type_index, std::shared_ptr<QObject>> m_services;
};

template<class T>
T &service()
{
    return ServiceRegistry::instance().get<T>();
}

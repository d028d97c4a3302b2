/*
 * Gives checked access to the registered platform layers, and drops them in a fixed order. Each
 * accessor goes through required(), so a caller gets a usable reference or the process ends.
 */
#include "platform/platform.h"

#include <QtGlobal>

namespace {

// qFatal does not return, so the dereference below is reached only with a layer present. The name
// serves only the message.
template<class T> T &required(const std::unique_ptr<T> &layer, const char *name)
{
    if (!layer)
        qFatal("platform layer '%s' used before it was registered", name);
    return *layer;
}

} // namespace

Platform &Platform::instance()
{
    static Platform platform;
    return platform;
}

AudioPlayerFactory &Platform::audio() const
{
    return required(m_audio, "audio player");
}
SpeechEngine &Platform::speech() const
{
    return required(m_speech, "text-to-speech");
}
PackageInfo &Platform::packageInfo() const
{
    return required(m_packageInfo, "package information");
}
ScreenInfo &Platform::screen() const
{
    return required(m_screen, "screen information");
}
PreferencesStore &Platform::preferences() const
{
    return required(m_preferences, "preferences");
}
NetworkAccess &Platform::network() const
{
    return required(m_network, "network");
}
LinkOpener &Platform::links() const
{
    return required(m_links, "link opener");
}
WindowControl &Platform::window() const
{
    return required(m_window, "window control");
}
CredentialStore &Platform::credentials() const
{
    return required(m_credentials, "credential store");
}
FontLibrary &Platform::fonts() const
{
    return required(m_fonts, "fonts");
}
Clock &Platform::clock() const
{
    return required(m_clock, "clock");
}

// The order is spelled out here, credentials first and clock last; plain member destruction would
// begin with the clock. Afterwards every accessor is fatal until its layer is registered again.
void Platform::clear()
{
    m_credentials.reset();
    m_window.reset();
    m_links.reset();
    m_network.reset();
    m_preferences.reset();
    m_screen.reset();
    m_packageInfo.reset();
    m_speech.reset();
    m_audio.reset();
    m_fonts.reset();
    m_clock.reset();
}

/*
 * Holds the one set of platform services that the rest of the program uses through interfaces. The
 * host hands over ownership of each layer, callers then borrow it by reference through platform(),
 * and clear() ends them all. Nothing here locks, so registering and clearing must not overlap with
 * use on another thread.
 */
#pragma once

#include "platform/audio_player.h"
#include "platform/clock.h"
#include "platform/credential_store.h"
#include "platform/fonts.h"
#include "platform/link_opener.h"
#include "platform/network.h"
#include "platform/package_info.h"
#include "platform/preferences.h"
#include "platform/screen_info.h"
#include "platform/speech.h"
#include "platform/window_control.h"

#include <memory>

// The platform layers that the host registers before App starts. Logic reaches the platform
// only through these; tests register fakes.
class Platform
{
public:
    // Made at the first call and destroyed at process exit, which is later than the application
    // object; hence the need for clear() before that.
    static Platform &instance();

    // The references are borrowed: they hold until the layer is replaced or cleared, so they
    // should not be kept beyond that.
    AudioPlayerFactory &audio() const;
    SpeechEngine &speech() const;
    PackageInfo &packageInfo() const;
    ScreenInfo &screen() const;
    PreferencesStore &preferences() const;
    NetworkAccess &network() const;
    LinkOpener &links() const;
    WindowControl &window() const;
    CredentialStore &credentials() const;
    FontLibrary &fonts() const;
    Clock &clock() const;

    // Registering again destroys the earlier layer at once, along with the validity of references
    // to it. A null pointer counts as not registered, and the accessor then ends the process.
    void registerAudio(std::unique_ptr<AudioPlayerFactory> layer) { m_audio = std::move(layer); }
    void registerSpeech(std::unique_ptr<SpeechEngine> layer) { m_speech = std::move(layer); }
    void registerPackageInfo(std::unique_ptr<PackageInfo> layer) { m_packageInfo = std::move(layer); }
    void registerScreen(std::unique_ptr<ScreenInfo> layer) { m_screen = std::move(layer); }
    void registerPreferences(std::unique_ptr<PreferencesStore> layer) { m_preferences = std::move(layer); }
    void registerNetwork(std::unique_ptr<NetworkAccess> layer) { m_network = std::move(layer); }
    void registerLinks(std::unique_ptr<LinkOpener> layer) { m_links = std::move(layer); }
    void registerWindow(std::unique_ptr<WindowControl> layer) { m_window = std::move(layer); }
    void registerCredentials(std::unique_ptr<CredentialStore> layer) { m_credentials = std::move(layer); }
    void registerFonts(std::unique_ptr<FontLibrary> layer) { m_fonts = std::move(layer); }
    void registerClock(std::unique_ptr<Clock> layer) { m_clock = std::move(layer); }

    // Drops every layer (before the application object goes).
    void clear();

private:
    // Null until registered; these pointers are the sole owners of the layers.
    std::unique_ptr<AudioPlayerFactory> m_audio;
    std::unique_ptr<SpeechEngine> m_speech;
    std::unique_ptr<PackageInfo> m_packageInfo;
    std::unique_ptr<ScreenInfo> m_screen;
    std::unique_ptr<PreferencesStore> m_preferences;
    std::unique_ptr<NetworkAccess> m_network;
    std::unique_ptr<LinkOpener> m_links;
    std::unique_ptr<WindowControl> m_window;
    std::unique_ptr<CredentialStore> m_credentials;
    std::unique_ptr<FontLibrary> m_fonts;
    std::unique_ptr<Clock> m_clock;
};

inline Platform &platform()
{
    return Platform::instance();
}

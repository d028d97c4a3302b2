#include "host.h"

#include "first_frame.h"
#include "media_module.h"
#include "qt_window_control.h"

#include "base/allocator.h"
#include "main.h"
#include "platform/platform.h"
#include "platform/qt_clock.h"
#include "platform/qt_credential_store.h"
#include "platform/qt_fonts.h"
#include "platform/qt_link_opener.h"
#include "platform/qt_network.h"
#include "platform/qt_package_info.h"
#include "platform/qt_preferences.h"
#include "platform/qt_screen_info.h"
#include "services/async.h"
#include "services/service_registry.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <memory>
#include <thread>

#include <fontconfig/fontconfig.h>

namespace {

using Face = QtFontLibrary::Face;
using Family = FontLibrary::Family;

// The faces the first screen (the sign-in view) draws its Latin text with; the others are
// registered after its first frame.
const QList<Face> firstScreenFaces = {
    {Family::PlusJakartaSans, 400},
    {Family::PlusJakartaSans, 600},
    {Family::PlusJakartaSans, 700},
    {Family::Newsreader, 600},
};

constexpr int fontPagesReleaseDelay = 1000; // ms

QCoro::Task<> loadRemainingFonts(QtFontLibrary *fonts)
{
    co_await fonts->loadRemaining();
    // Text laid out before its face arrived was measured and drawn with a fallback.
    for (QWidget *widget : QApplication::allWidgets()) {
        QEvent change(QEvent::FontChange);
        QCoreApplication::sendEvent(widget, &change);
    }
    // Once that text is drawn again, the glyphs sit in Qt's caches: the pages of the typeface
    // files read for them (scattered over the 20 MB Chinese collections) can go.
    QTimer::singleShot(fontPagesReleaseDelay, [] { QtFontLibrary::releaseFilePages(); });
}

void registerPlatformLayers(QMainWindow *window)
{
    Platform &p = Platform::instance();
    // The order in which App's facilities come up: the audio player first, the credential
    // store that holds the session tokens last.
    p.registerAudio(makeMediaAudioFactory());
    p.registerSpeech(makeMediaSpeechEngine());
    p.registerPackageInfo(std::make_unique<QtPackageInfo>());
    p.registerScreen(std::make_unique<QtScreenInfo>());
    p.registerPreferences(std::make_unique<QtPreferencesStore>());
    p.registerNetwork(std::make_unique<QtNetworkAccess>());
    p.registerLinks(std::make_unique<QtLinkOpener>());
    p.registerWindow(std::make_unique<QtWindowControl>(window));
    p.registerCredentials(std::make_unique<QtCredentialStore>());
    auto fonts = std::make_unique<QtFontLibrary>(QtFontLibrary::defaultFontsFolder(), firstScreenFaces);
    afterFirstFrame(*window,
                    [fonts = fonts.get()] { runDetached(loadRemainingFonts(fonts), "font loading"); });
    p.registerFonts(std::move(fonts));
    p.registerClock(std::make_unique<QtClock>());
}

std::unique_ptr<QMainWindow> createMainWindow()
{
    auto window = std::make_unique<QMainWindow>();
    // Opaque, in the application's background colour until App draws; App sizes, centres
    // and titles it once it runs.
    window->setAttribute(Qt::WA_TranslucentBackground, false);
    window->setAttribute(Qt::WA_NoSystemBackground, false);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(hostBackgroundRgba));
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    window->setWindowTitle(QStringLiteral("晴川阅"));
    window->resize(1360, 860);
    return window;
}

} // namespace

int runHost(int argc, char *argv[], const HostHooks &hooks)
{
    returnLargeBuffersToTheSystem();
    // Fontconfig reads its configuration and font lists the first time it is asked anything,
    // several milliseconds of work: done here while the application connects to the display
    // (mostly waiting on it), rather than when the first screen's fonts are registered.
    std::thread fontconfigStart([] { FcInit(); });
    QApplication application(argc, argv);
    fontconfigStart.join();
    // No organisation name: the per-user folders are .../qingchuan.
    QApplication::setApplicationName(QStringLiteral("qingchuan"));
    QApplication::setApplicationDisplayName(QStringLiteral("晴川阅"));
    QApplication::setApplicationVersion(QStringLiteral(QINGCHUAN_VERSION));

    std::unique_ptr<QMainWindow> window = createMainWindow();
    quitWhenClosed(*window, [] { QCoreApplication::quit(); });
    registerPlatformLayers(window.get());
    markFirstFrame(*window);
    if (hooks.windowCreated)
        hooks.windowCreated(*window);

    runDetached(appMain(window.get()), "start-up");
    const int result = QApplication::exec();

    // The pages went at the close, their last reports with them. What is left of the window goes
    // while the services and layers it uses still exist; then the services, then the layers, all
    // before the application object. Background tasks still waiting (a font batch, a
    // pronunciation being stopped) then end on their own: what they worked for is gone.
    window.reset();
    ServiceRegistry::instance().clear();
    Platform::instance().clear();
    finishDetachedTasks(std::chrono::milliseconds(500));
    return result;
}

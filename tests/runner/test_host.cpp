/*
 * Runs the host program in a child process and judges it by the lines it prints and its exit code.
 * The test starts its own executable with --host, and main passes that to runWatchedHost, which
 * hooks into the window's creation. From there a timer waits until the window is on screen and the
 * typefaces are registered, tries out sound, reports and closes the window. The printed lines are
 * the only channel between the two sides, so their wording must match the test's expectations
 * exactly.
 */
#include "host.h"
#include "platform/platform.h"
#include "support/environment.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QMainWindow>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <memory>

namespace {

// Flushed line by line because std::_Exit, used by the time limit below, discards whatever is
// still buffered.
void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// The maps file lists the libraries loaded into this process. If it cannot be opened the answer is
// false, the same as for a library not loaded.
bool soundMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libgstreamer-1.0");
}

// Child mode: the host program itself, watched from inside. It reports what it shows and
// closes its window the way a user would once the window is on screen.
int runWatchedHost(int argc, char *argv[])
{
    HostHooks hooks;
    hooks.windowCreated = [](QMainWindow &window) {
        // Before App draws anything the window shows its own colour.
        const QImage image = window.grab().toImage();
        // HexArgb puts alpha first: the expected #fff4f3f9 is an alpha of ff followed by the
        // colour f4f3f9.
        say(QStringLiteral("background %1")
                .arg(image.pixelColor(image.width() / 2, image.height() / 2).name(QColor::HexArgb)));
        // Every layer answers (a missing one would stop the program here).
        Platform &p = platform();
        (void)p.audio(), (void)p.speech(), (void)p.packageInfo(), (void)p.screen(), (void)p.preferences();
        (void)p.network(), (void)p.links(), (void)p.window(), (void)p.credentials(), (void)p.clock();
        say(QStringLiteral("sans family %1").arg(p.fonts().family(FontLibrary::Family::PlusJakartaSans)));

        // Owned by the window, so it cannot fire after the window is gone.
        auto *watch = new QTimer(&window);
        QObject::connect(watch, &QTimer::timeout, &window, [&window, watch] {
            if (!window.isVisible() || !window.windowHandle() || !window.windowHandle()->isExposed())
                return;
            // The faces the first screen does not draw with are registered after its first frame.
            if (!QFontDatabase::styles(platform().fonts().family(FontLibrary::Family::Literata))
                     .contains(QStringLiteral("Bold Italic")))
                return;
            say(QStringLiteral("every face registered"));
            // Stopped before the remaining steps so that they run once.
            watch->stop();
            // Sound comes from a library loaded when it is first asked for.
            say(QStringLiteral("gstreamer before sound %1").arg(soundMapped()));
            // Has to stay between the two soundMapped reports, since creating the player is what
            // should load the library.
            const std::unique_ptr<AudioPlayer> player = platform().audio().create();
            say(QStringLiteral("audio player %1")
                    .arg(QString::fromLatin1(player->metaObject()->className())));
            say(QStringLiteral("gstreamer after sound %1").arg(soundMapped()));
            int visible = 0;
            // Hidden top-level widgets are not counted.
            for (QWidget *widget : QApplication::topLevelWidgets())
                visible += widget->isVisible();
            say(QStringLiteral("windows %1").arg(visible));
            // Both the widget's attribute and the format of the actual native window have to be
            // without transparency.
            const bool opaque = !window.testAttribute(Qt::WA_TranslucentBackground) &&
                                !window.windowHandle()->format().hasAlpha();
            say(QStringLiteral("opaque %1").arg(opaque));
            window.close();
        });
        watch->start(20);
        // Shorter than the parent's wait of 90 seconds, so a stuck child names its trouble and
        // exits with 3 before the parent gives up.
        QTimer::singleShot(60000, [] {
            say(QStringLiteral("the window never showed"));
            std::_Exit(3);
        });
    };
    return runHost(argc, argv, hooks);
}

} // namespace

class TestHost : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void opensOneOpaqueWindowAndQuitsWhenClosed()
    {
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Empty folders replace the user's own, so existing settings and caches cannot affect the
        // result.
        for (const char *name :
             {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
            const QString folder = home.filePath(QLatin1String(name));
            QDir().mkpath(folder);
            // The runtime folder is expected to be accessible to its owner alone, while mkpath
            // follows the process's umask.
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            environment.insert(QLatin1String(name), folder);
        }
        // No secret service and no server: start-up ends signed out without touching the network.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=/nonexistent/qingchuan-test-bus"));
        // Draws into memory, so no display is needed.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

        QProcess host;
        host.setProcessEnvironment(environment);
        host.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--host")});
        QVERIFY(host.waitForStarted(10000));
        QVERIFY(host.waitForFinished(90000));
        const QString output = QString::fromLocal8Bit(host.readAllStandardOutput());
        const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Checked before the exit code, which means nothing after a crash. The child's whole
        // output is shown on failure.
        QVERIFY2(host.exitStatus() == QProcess::NormalExit, qPrintable(output + host.readAllStandardError()));
        QCOMPARE(host.exitCode(), 0);

        QVERIFY2(lines.contains(QStringLiteral("background #fff4f3f9")), qPrintable(output));
        QVERIFY2(lines.contains(QStringLiteral("windows 1")), qPrintable(output));
        QVERIFY2(lines.contains(QStringLiteral("opaque 1")), qPrintable(output));
        // The typefaces were found beside the program, not replaced by a fallback.
        QVERIFY2(lines.contains(QStringLiteral("sans family Plus Jakarta Sans")), qPrintable(output));
        QVERIFY2(lines.contains(QStringLiteral("every face registered")), qPrintable(output));
        // Together with the line for "after sound 1" this shows that the library is loaded on
        // demand and not at start-up.
        QVERIFY2(lines.contains(QStringLiteral("gstreamer before sound 0")), qPrintable(output));
        QVERIFY2(lines.contains(QStringLiteral("audio player GstAudioPlayer")), qPrintable(output));
        QVERIFY2(lines.contains(QStringLiteral("gstreamer after sound 1")), qPrintable(output));
    }
};

// The --host branch comes before the QApplication is made, because Qt allows one application
// object per process.
int main(int argc, char *argv[])
{
    if (argc >= 2 && qstrcmp(argv[1], "--host") == 0)
        return runWatchedHost(argc, argv);
    QApplication application(argc, argv);
    TestHost test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_host.moc"

// SPDX-License-Identifier: MIT
// Windows: which program a foreground window belongs to, and Start at Login. Wine never sends
// the foreground event, so the test hands the watcher the windows of two
// programs (the same small window under two executable names) as the
// event's callback would, and its own window, which is left out.

#include "support/build_paths.h"
#include "switcher/autostart.h"
#include "switcher/foreground_source.h"
#include "switcher/foreground_watcher.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <windows.h>

#include <memory>

class TestForegroundWin : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    std::vector<std::unique_ptr<QProcess>> programs;

    // Starts the small window as `name`.exe, titled `name`; its window.
    HWND start(const QString& name)
    {
        const QString copy = folder.filePath(name + QStringLiteral(".exe"));
        if (!QFile::copy(test_support::built_program("focus_window"), copy))
            return nullptr;
        auto& process = programs.emplace_back(std::make_unique<QProcess>());
        process->start(copy, {name});
        HWND window = nullptr;
        for (int i = 0; i < 200 && !window; ++i) {
            QTest::qWait(50);
            window = FindWindowW(nullptr, reinterpret_cast<const wchar_t*>(name.utf16()));
        }
        return window;
    }

private Q_SLOTS:
    void cleanupTestCase()
    {
        for (auto& process : programs) {
            process->kill();
            process->waitForFinished(5000);
        }
    }

    void the_window_in_front_names_its_program()
    {
        const HWND editor = start(QStringLiteral("editor"));
        const HWND player = start(QStringLiteral("player"));
        QVERIFY(editor && player);

        ForegroundWatcher watcher;
        QVERIFY2(watcher.is_watching(), qPrintable(watcher.problem()));
        QCOMPARE(watcher.source_name(), QStringLiteral("Windows"));
        QSignalSpy changed(&watcher, &ForegroundWatcher::program_changed);
        // Whatever was in front at the start has been told by now.
        QTest::qWait(200);
        changed.clear();

        QWidget own;
        own.show();
        windows_foreground_event(quintptr(own.winId()));
        windows_foreground_event(quintptr(editor));
        windows_foreground_event(quintptr(editor));
        windows_foreground_event(quintptr(player));
        QCOMPARE(changed.size(), 2);
        const auto first = changed.at(0).at(0).value<ForegroundProgram>();
        const auto second = changed.at(1).at(0).value<ForegroundProgram>();
        QCOMPARE(first.executable, QStringLiteral("editor.exe"));
        QCOMPARE(first.pid, programs[0]->processId());
        QCOMPARE(second.executable, QStringLiteral("player.exe"));
        QCOMPARE(second.pid, programs[1]->processId());
        QCOMPARE(executable_of_process(qint64(GetCurrentProcessId())), QStringLiteral("test_foreground_win.exe"));
    }

    // Start at Login: a value under the user's Run key, written and removed.
    void start_at_login()
    {
        const QString run_key = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
        const QString program = QStringLiteral("C:/Users/Анна/Programs/Orvalis/orvalis-switcher.exe");
        QCOMPARE(autostart::set_enabled(false, program), QString());
        QVERIFY(!autostart::enabled());
        QCOMPARE(autostart::set_enabled(true, program), QString());
        QVERIFY(autostart::enabled());
        QCOMPARE(QSettings(run_key, QSettings::NativeFormat).value(QStringLiteral("Orvalis Switcher")).toString(),
            QStringLiteral("\"C:\\Users\\Анна\\Programs\\Orvalis\\orvalis-switcher.exe\""));
        QCOMPARE(autostart::set_enabled(false, program), QString());
        QVERIFY(!autostart::enabled());
        QVERIFY(!QSettings(run_key, QSettings::NativeFormat).contains(QStringLiteral("Orvalis Switcher")));
    }
};

QTEST_MAIN(TestForegroundWin)
#include "test_foreground_win.moc"

// SPDX-License-Identifier: MIT
// The Connection Error box offers Allow Access... only for a USB keyboard
// whose open was refused for want of rights, and only where that can help;
// pressed, it runs the real helper through a stand-in for pkexec, and the
// window connects again by itself; a refused password changes nothing.
//
// The port is the simulator's pseudo-terminal, listed as a USB device. Its
// node is made one that this process may not open: owned by the test's user
// with no rights at all, and while the window connects, a test run as root
// takes the identity of "nobody", who then owns it (root opens anything).
// The stand-in for pkexec plays udev's part after the helper: it gives the
// node its rights back.

#include "analytics/tracker.h"
#include "device/port_findings.h"
#include "device/port_list.h"
#include "gui/keyboard_window.h"
#include "support/build_paths.h"
#include "support/devsim_process.h"
#include "support/test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

using message_box::Shown;
using test_support::status;

namespace {

constexpr uid_t NOBODY = 65534;
constexpr int CONNECT_AND_LOAD_MS = 5000;

const QString REFUSED_TEXT = QStringLiteral("Permission denied: %1 is in use or requires admin rights\n\n"
                                            "Solutions:\n"
                                            "\u2022 Close other applications using this port\n"
                                            "\u2022 Run application as Administrator\n"
                                            "\u2022 Try a different COM port\n"
                                            "\u2022 Check if device is properly connected");

// The ports the system lists, as the test sets them.
QList<PortInfo>& listed()
{
    static QList<PortInfo> ports;
    return ports;
}

PortInfo as_usb_keyboard(const QString& path)
{
    PortInfo port = bare_port(path);
    port.product = QStringLiteral("Four-Key Pad");
    port.maker = QStringLiteral("Taskeln");
    port.vendor_id = 0x1209;
    port.product_id = 0xa1b2;
    port.has_usb_ids = true;
    port.serial_number = QStringLiteral("ORV-0001");
    return port;
}

// The node made one this process may not open, for as long as it lives;
// refuse() and allow() bracket the attempt to open it.
class RefusedNode {
public:
    explicit RefusedNode(const QString& path)
        : path_(QFile::encodeName(QFileInfo(path).canonicalFilePath()))
    {
        struct stat st { };
        ok_ = ::stat(path_.constData(), &st) == 0;
        owner_ = st.st_uid;
        group_ = st.st_gid;
        mode_ = st.st_mode & 07777;
        if (as_root())
            ok_ = ok_ && ::chown(path_.constData(), NOBODY, NOBODY) == 0;
        ok_ = ok_ && ::chmod(path_.constData(), 0) == 0;
    }
    ~RefusedNode()
    {
        allow();
        if (as_root() && ::chown(path_.constData(), owner_, group_) != 0)
            qWarning("could not give %s back", path_.constData());
        if (::chmod(path_.constData(), mode_) != 0)
            qWarning("could not give %s its mode back", path_.constData());
    }
    bool ok() const { return ok_; }
    QString path() const { return QFile::decodeName(path_); }

    // Root opens any node: as root, the attempt runs as "nobody" (the saved
    // user ID stays root, which allow() takes back).
    void refuse()
    {
        if (as_root() && !dropped_)
            dropped_ = ::setresgid(NOBODY, NOBODY, 0) == 0 && ::setresuid(NOBODY, NOBODY, 0) == 0;
    }
    void allow()
    {
        if (dropped_) {
            dropped_ = false;
            if (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0)
                qFatal("could not become root again");
        }
    }

private:
    static bool as_root() { return ::getuid() == 0 || ::geteuid() == 0; }
    QByteArray path_;
    bool ok_ = false;
    bool dropped_ = false;
    uid_t owner_ = 0;
    gid_t group_ = 0;
    mode_t mode_ = 0;
};

// The stand-in for pkexec: it writes its arguments, one a line, and exits
// with ACCESS_TEST_EXIT when that is set; otherwise it runs what it was
// given (the real helper) and then gives ACCESS_TEST_NODE its rights, as
// udev would.
class StandIns {
public:
    StandIns()
    {
        // Seen by "nobody" too, while the window works out its offer.
        QFile::setPermissions(
            dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
        write_program(QStringLiteral("pkexec"),
            "#!/bin/sh\n"
            "printf '%s\\n' \"$@\" > \"$ACCESS_TEST_DIR/pkexec-arguments\"\n"
            "[ -z \"$ACCESS_TEST_EXIT\" ] || exit \"$ACCESS_TEST_EXIT\"\n"
            "\"$@\" || exit $?\n"
            "chmod 666 \"$ACCESS_TEST_NODE\"\n");
        write_program(QStringLiteral("udevadm"), "#!/bin/sh\necho \"$*\" >> \"$ACCESS_TEST_DIR/udevadm-calls\"\n");
        qputenv("ACCESS_TEST_DIR", dir_.path().toUtf8());
        qputenv("ORVALIS_PKEXEC", dir_.filePath(QStringLiteral("pkexec")).toUtf8());
        qputenv("ORVALIS_ALLOW_DEVICE_HELPER", test_support::built_program("orvalis-allow-device").toUtf8());
        qputenv("ORVALIS_ALLOW_DEVICE_RULES_DIR", rules().toUtf8());
        qputenv("ORVALIS_ALLOW_DEVICE_UDEVADM", dir_.filePath(QStringLiteral("udevadm")).toUtf8());
        qputenv("XDG_SEAT", "seat0");
        qputenv("XDG_SESSION_ID", "2");
    }
    ~StandIns()
    {
        for (const char* name :
            {"ACCESS_TEST_DIR", "ACCESS_TEST_NODE", "ACCESS_TEST_EXIT", "ORVALIS_PKEXEC", "ORVALIS_ALLOW_DEVICE_HELPER",
                "ORVALIS_ALLOW_DEVICE_RULES_DIR", "ORVALIS_ALLOW_DEVICE_UDEVADM", "XDG_SEAT", "XDG_SESSION_ID"})
            qunsetenv(name);
    }
    QString rules() const { return dir_.filePath(QStringLiteral("rules")); }
    QStringList rule_files() const { return QDir(rules()).entryList(QDir::Files | QDir::Hidden); }
    QStringList pkexec_arguments() const
    {
        QFile file(dir_.filePath(QStringLiteral("pkexec-arguments")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    void write_program(const QString& name, const QByteArray& text)
    {
        QFile file(dir_.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
        file.setPermissions(
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    }
    QTemporaryDir dir_;
};

// What the Connection Error box showed, and whether it offered the action;
// the answer given is `press`.
struct OfferedBox {
    QList<Shown> boxes;
    QStringList actions; // the action offered by each box, or empty
};

class BoxAnswers {
public:
    BoxAnswers(bool press, RefusedNode* node)
        : shown_(std::make_shared<OfferedBox>())
    {
        message_box::set_interceptor([shown = shown_, node](const Shown& box) {
            if (node)
                node->allow();
            shown->boxes << box;
            shown->actions << QString();
        });
        message_box::set_offer_interceptor([shown = shown_, node, press](const Shown& box, const QString& action) {
            if (node)
                node->allow();
            shown->boxes << box;
            shown->actions << action;
            return press;
        });
    }
    ~BoxAnswers()
    {
        message_box::set_interceptor({});
        message_box::set_offer_interceptor({});
    }
    const OfferedBox& shown() const { return *shown_; }

private:
    std::shared_ptr<OfferedBox> shown_;
};

} // namespace

class TestWindowAccess : public QObject {
    Q_OBJECT

    test_support::IsolatedSettings settings;
    AnalyticsTracker tracker;

    std::unique_ptr<OrvalisWindow> window_with(const PortInfo& port)
    {
        listed() = {port};
        set_system_port_source([] { return listed(); });
        return test_support::window_listing(QString(), &tracker);
    }

private slots:
    void cleanup() { set_system_port_source(nullptr); }

    // The box itself: its text, OK as the default and Escape's button, the
    // details, and one more button, which is what it answers.
    void the_box_has_one_more_button_data()
    {
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<bool>("answer");
        QTest::newRow("Allow Access... pressed") << "Allow Access..." << true;
        QTest::newRow("OK pressed") << "OK" << false;
    }

    void the_box_has_one_more_button()
    {
        QFETCH(QString, pressed);
        QFETCH(bool, answer);
        QStringList buttons;
        QString details;
        bool ok_is_default = false;
        QTimer::singleShot(0, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            QCOMPARE(box->text(), QStringLiteral("Permission denied"));
            details = box->detailedText();
            ok_is_default = box->defaultButton() == box->button(QMessageBox::Ok)
                && box->escapeButton() == box->button(QMessageBox::Ok);
            QAbstractButton* to_press = nullptr;
            for (QAbstractButton* button : box->buttons()) {
                buttons << button->text();
                if (button->text() == pressed)
                    to_press = button;
            }
            QVERIFY(to_press);
            to_press->click();
        });
        QCOMPARE(message_box::warning_offering(nullptr, QStringLiteral("Connection Error"),
                     QStringLiteral("Permission denied"), QStringLiteral("Why"), QStringLiteral("Allow Access...")),
            answer);
        buttons.removeAll(QStringLiteral("Show Details..."));
        buttons.sort();
        QCOMPARE(buttons, (QStringList{"Allow Access...", "OK"}));
        QCOMPARE(details, QStringLiteral("Why"));
        QVERIFY(ok_is_default);
    }

    void offered_only_where_it_helps_data()
    {
        QTest::addColumn<bool>("usb");
        QTest::addColumn<QString>("cause"); // what keeps the port from opening
        QTest::addColumn<bool>("offered");
        QTest::newRow("a USB keyboard refused for want of rights") << true << "rights" << true;
        QTest::newRow("a port without USB IDs refused for want of rights") << false << "rights" << false;
        QTest::newRow("a USB keyboard that another program holds") << true << "held" << false;
        QTest::newRow("a USB keyboard refused, in a remote session") << true << "remote" << false;
        QTest::newRow("a USB keyboard refused, without pkexec") << true << "no pkexec" << false;
    }

    void offered_only_where_it_helps()
    {
        QFETCH(bool, usb);
        QFETCH(QString, cause);
        QFETCH(bool, offered);
        DevsimProcess sim({"--baud", "0"});
        QVERIFY(sim.started());
        StandIns stand_ins;
        if (cause == QLatin1String("remote"))
            qunsetenv("XDG_SEAT");
        if (cause == QLatin1String("no pkexec"))
            qputenv("ORVALIS_PKEXEC", "/nonexistent/pkexec");
        std::unique_ptr<RefusedNode> node;
        QProcess holder;
        if (cause == QLatin1String("held")) {
            holder.start(test_support::built_program("port_holder"), {sim.port_path()});
            QVERIFY(holder.waitForReadyRead(5000));
        } else {
            node = std::make_unique<RefusedNode>(sim.port_path());
            QVERIFY(node->ok());
        }
        const QString port = sim.port_path();
        auto window = window_with(usb ? as_usb_keyboard(port) : bare_port(port));
        const BoxAnswers answers(false, node.get());
        if (node)
            node->refuse();
        test_support::connect_button(*window)->click();
        QTRY_VERIFY(test_support::connect_button(*window)->isEnabled());
        if (node)
            node->allow();

        QCOMPARE(answers.shown().boxes.size(), 1);
        const Shown& box = answers.shown().boxes.first();
        QCOMPARE(box.title, QStringLiteral("Connection Error"));
        QCOMPARE(box.text, REFUSED_TEXT.arg(port));
        QCOMPARE(answers.shown().actions.first(), offered ? QStringLiteral("Allow Access...") : QString());
        const QString offer_line = QStringLiteral("- The person at this computer can be allowed to use this keyboard "
                                                  "(USB ID 1209:a1b2, serial number ORV-0001) at once");
        const QStringList details = box.details.split(u'\n');
        QCOMPARE(details.value(0), QStringLiteral("Why %1 will not open:").arg(port));
        QCOMPARE(details.value(1).startsWith(offer_line), offered);
        if (offered) {
            QCOMPARE(details.value(2), QStringLiteral("    orvalisctl doctor --fix %1").arg(port));
            // The advice that needs no administrator follows.
            QVERIFY2(box.details.contains(QStringLiteral("Only its owner")), qPrintable(box.details));
        }
        // Declined: nothing ran.
        QVERIFY(stand_ins.pkexec_arguments().isEmpty());
        QVERIFY(!window->state().serial_port);
        if (holder.state() != QProcess::NotRunning) {
            holder.closeWriteChannel();
            QVERIFY(holder.waitForFinished(5000));
        }
    }

    // Pressed: the helper writes the rule for exactly this keyboard, and
    // the window connects and loads by itself.
    void allowing_access_connects_again()
    {
        DevsimProcess sim({"--baud", "0"});
        QVERIFY(sim.started());
        StandIns stand_ins;
        RefusedNode node(sim.port_path());
        QVERIFY(node.ok());
        qputenv("ACCESS_TEST_NODE", QFile::encodeName(node.path()));
        auto window = window_with(as_usb_keyboard(sim.port_path()));
        const BoxAnswers answers(true, &node);
        node.refuse();
        test_support::connect_button(*window)->click();
        QTRY_COMPARE_WITH_TIMEOUT(
            status(*window), QStringLiteral("Configuration loaded successfully"), CONNECT_AND_LOAD_MS);
        node.allow();
        QCOMPARE(answers.shown().boxes.size(), 1);
        QCOMPARE(stand_ins.pkexec_arguments(),
            (QStringList{test_support::built_program("orvalis-allow-device"), "--vendor", "1209", "--product", "a1b2",
                "--serial", "ORV-0001"}));
        QCOMPARE(stand_ins.rule_files(), QStringList{QStringLiteral("70-orvalis-1209-a1b2-ORV-0001.rules")});
        QVERIFY(window->is_connected());
        QCOMPARE(test_support::connect_button(*window)->text(), QStringLiteral("Disconnect"));
        QCOMPARE(sim.received(), QStringList{QStringLiteral("GET_CONFIG")});
    }

    // A refused password or a cancelled dialog: nothing written, nothing
    // connected, and the status line says so without another box.
    void a_refused_password_changes_nothing()
    {
        DevsimProcess sim({"--baud", "0"});
        QVERIFY(sim.started());
        StandIns stand_ins;
        qputenv("ACCESS_TEST_EXIT", "126");
        RefusedNode node(sim.port_path());
        QVERIFY(node.ok());
        auto window = window_with(as_usb_keyboard(sim.port_path()));
        const BoxAnswers answers(true, &node);
        node.refuse();
        test_support::connect_button(*window)->click();
        QTRY_COMPARE(status(*window),
            QStringLiteral("Access was not allowed: the password was not given or not accepted. Nothing changed."));
        node.allow();
        QCOMPARE(stand_ins.pkexec_arguments().size(), 7);
        QVERIFY(stand_ins.rule_files().isEmpty());
        QCOMPARE(answers.shown().boxes.size(), 1);
        QVERIFY(!window->state().serial_port);
        QCOMPARE(test_support::connect_button(*window)->text(), QStringLiteral("Connect"));
    }
};

QTEST_MAIN(TestWindowAccess)
#include "test_window_access.moc"

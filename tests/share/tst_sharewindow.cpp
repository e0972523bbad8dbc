// The share's window: which address it offers (from fixtures of interfaces and routes, and in a
// network namespace of the test's own, where the test makes the interfaces), what it says when
// there is no network or the port was taken, the class-full notice, and where it stands on the
// lesson's screen.
#include "classroomshare.h"
#include "joinaddress.h"
#include "sharewindow.h"
#include "testform.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWindow>
#include <QtPlugin>

// The share's module linked in, as the loader finds it before any file.
Q_IMPORT_PLUGIN(ClassroomSharePlugin)

using JoinAddress::Interface;
using JoinAddress::Offer;
using JoinAddress::Route;

Q_DECLARE_METATYPE(QList<Interface>)
Q_DECLARE_METATYPE(QList<Route>)

namespace
{
// The lesson's share, its module loaded (linked in here) but not started.
ClassroomShare *Loaded(TestForm &form)
{
    QString why;
    return dynamic_cast<ClassroomShare *>(form.LoadShare(&why));
}

const QString NoNetwork = QStringLiteral("Нет сети: ученики не смогут подключиться");

Interface Up(const char *name, std::initializer_list<const char *> addresses,
             const char *human = "")
{
    Interface interface;
    interface.name = QLatin1String(name);
    interface.humanName = QString::fromUtf8(human);
    interface.up = true;
    for (const char *address : addresses)
        interface.addresses.append(QHostAddress(QLatin1String(address)));
    return interface;
}

QStringList Urls(const QList<Offer> &offers)
{
    QStringList urls;
    for (const Offer &offer : offers)
        urls << offer.url;
    return urls;
}

// In the network namespace tests/share/netns.sh made for this run, and only there, the test may make
// and change interfaces.
bool InOwnNamespace()
{
    return qEnvironmentVariableIsSet("SHARE_NETNS");
}

bool Ip(const QString &arguments)
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), arguments.split(u' '));
    if (!ip.waitForFinished(10000) || ip.exitCode() != 0) {
        qWarning("ip %s: %s", qPrintable(arguments), ip.readAllStandardError().constData());
        return false;
    }
    return true;
}

// A veth pair with the address on its near end, both ends up so that it has a carrier.
bool Veth(const QString &name, const QString &address)
{
    return Ip(QStringLiteral("link add %1 type veth peer name %1p").arg(name)) &&
           Ip(QStringLiteral("addr add %1 dev %2").arg(address, name)) &&
           Ip(QStringLiteral("link set %1p up").arg(name)) &&
           Ip(QStringLiteral("link set %1 up").arg(name));
}

// The text of the QR code shown in the window, read back by zbarimg from the window's pixels;
// empty when it holds none.
QString DecodedQr(QWidget *window)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("window.png"));
    if (!window->grab().save(file))
        return QStringLiteral("(not saved)");
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"),
               {QStringLiteral("--quiet"), QStringLiteral("--raw"), QStringLiteral("-Sdisable"),
                QStringLiteral("-Sqrcode.enable"), file});
    if (!zbar.waitForFinished(20000))
        return QStringLiteral("(zbarimg hung)");
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

QString Text(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Where the window manager has the window, frame and all, as it says now.
QRect FrameOf(const QWidget *window)
{
    return window->windowHandle()->frameGeometry();
}

QRect Global(const QWidget *widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}
} // namespace

class ShareWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void choose_data();
    void choose();
    void routeTables();
    void failureText_data();
    void failureText();
    void noNetworkThenUp();
    void otherAddresses();
    void portTaken();
    void classFull();
    void placement();
    void closedByTheProgram();
    // In a network namespace of the test's own (tests/share/netns.sh).
    void realRoutes();
    void followsTheNetwork();
    void portsBusy();

private:
    QList<Offer> Fixture;
    std::unique_ptr<ShareWindow> FixtureWindow(QWidget *lesson)
    {
        auto window = std::make_unique<ShareWindow>(lesson);
        window->setAddressSource([this](quint16) { return Fixture; });
        return window;
    }
};

void ShareWindowTest::choose_data()
{
    QTest::addColumn<QList<Interface>>("interfaces");
    QTest::addColumn<QList<Route>>("routes");
    QTest::addColumn<QStringList>("expected");
    Interface loopback = Up("lo", {"127.0.0.1", "::1"});
    loopback.loopback = true;
    Interface down = Up("eth0", {"192.168.1.20"});
    down.up = false;

    QTest::newRow("host-only adapter made first, Wi-Fi with the default route")
        << QList<Interface>{loopback, Up("enp0s8", {"192.168.56.1"}), Up("wlan0", {"10.20.0.5"})}
        << QList<Route>{{QStringLiteral("wlan0"), false, 600}}
        << QStringList{QStringLiteral("http://10.20.0.5:8421/"),
                       QStringLiteral("http://192.168.56.1:8421/")};
    QTest::newRow("a VirtualBox adapter left out while another is there")
        << QList<Interface>{Up("vboxnet0", {"192.168.56.1"}), Up("wlan0", {"10.20.0.5"})}
        << QList<Route>{} << QStringList{QStringLiteral("http://10.20.0.5:8421/")};
    QTest::newRow("Windows: no routes read, the host-only adapter by its name")
        << QList<Interface>{Up("{4F1A}", {"192.168.56.1"}, "VirtualBox Host-Only Network"),
                            Up("{77B2}", {"192.168.0.12"}, "Беспроводная сеть")}
        << QList<Route>{} << QStringList{QStringLiteral("http://192.168.0.12:8421/")};
    QTest::newRow("a virtual adapter alone is kept")
        << QList<Interface>{loopback, Up("vboxnet0", {"192.168.56.1"})} << QList<Route>{}
        << QStringList{QStringLiteral("http://192.168.56.1:8421/")};
    QTest::newRow("a bridge with the default route is the way out")
        << QList<Interface>{Up("eth1", {"172.16.0.2"}), Up("virbr0", {"10.1.1.9"})}
        << QList<Route>{{QStringLiteral("virbr0"), false, 0}}
        << QStringList{QStringLiteral("http://10.1.1.9:8421/"),
                       QStringLiteral("http://172.16.0.2:8421/")};
    QTest::newRow("only loopback and link-local: no network")
        << QList<Interface>{loopback, Up("eth0", {"169.254.3.4", "fe80::1"})}
        << QList<Route>{{QStringLiteral("eth0"), false, 0}} << QStringList{};
    QTest::newRow("an interface that is down")
        << QList<Interface>{down} << QList<Route>{{QStringLiteral("eth0"), false, 0}}
        << QStringList{};
    QTest::newRow("no interfaces at all") << QList<Interface>{} << QList<Route>{} << QStringList{};
    QTest::newRow("IPv4 where an interface has both")
        << QList<Interface>{Up("eth0", {"2001:db8::5", "fe80::2", "192.168.1.20"})}
        << QList<Route>{{QStringLiteral("eth0"), true, 1024}}
        << QStringList{QStringLiteral("http://192.168.1.20:8421/")};
    QTest::newRow("IPv6 alone, in brackets")
        << QList<Interface>{Up("eth0", {"fe80::2", "2001:db8::5"})}
        << QList<Route>{{QStringLiteral("eth0"), true, 1024}}
        << QStringList{QStringLiteral("http://[2001:db8::5]:8421/")};
    QTest::newRow("the lower metric first")
        << QList<Interface>{Up("eth0", {"192.168.1.20"}), Up("wlan0", {"10.0.0.7"})}
        << QList<Route>{{QStringLiteral("eth0"), false, 600}, {QStringLiteral("wlan0"), false, 100}}
        << QStringList{QStringLiteral("http://10.0.0.7:8421/"),
                       QStringLiteral("http://192.168.1.20:8421/")};
    QTest::newRow("the IPv4 default route before the IPv6 one")
        << QList<Interface>{Up("eth0", {"192.168.1.20"}), Up("wlan0", {"10.0.0.7"})}
        << QList<Route>{{QStringLiteral("eth0"), true, 1}, {QStringLiteral("wlan0"), false, 600}}
        << QStringList{QStringLiteral("http://10.0.0.7:8421/"),
                       QStringLiteral("http://192.168.1.20:8421/")};
}

void ShareWindowTest::choose()
{
    QFETCH(QList<Interface>, interfaces);
    QFETCH(QList<Route>, routes);
    QFETCH(QStringList, expected);
    QCOMPARE(Urls(JoinAddress::Choose(interfaces, routes, 8421)), expected);
}

// The default routes from the kernel's own text, as /proc shows it.
void ShareWindowTest::routeTables()
{
    const QByteArray ipv4 =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "enp0s8\t0038A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
        "wlan0\t00000000\t0100140A\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
        "eth9\t00000000\t0100140A\t0002\t0\t0\t50\t00000000\t0\t0\t0\n"
        "eth0\t00000000\t00000000\t0201\t0\t0\t10\t00000000\t0\t0\t0\n"
        "wlan0\t0000140A\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\t0\t0\n";
    const QList<Route> v4 = JoinAddress::DefaultRoutesIpv4(ipv4);
    QCOMPARE(v4.size(), 1);
    QCOMPARE(v4[0].interface, QStringLiteral("wlan0"));
    QCOMPARE(v4[0].metric, 600u);
    QVERIFY(!v4[0].ipv6);

    const QByteArray ipv6 =
        "fd000000000000000000000000000000 40 00000000000000000000000000000000 00 "
        "00000000000000000000000000000000 00000100 00000001 00000000 00000001     eth0\n"
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
        "fd000000000000000000000000000001 00000400 00000010 00000000 00000003     eth0\n"
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
        "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n"
        // An "unreachable default" a teacher's VPN may leave: up, but rejecting.
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
        "00000000000000000000000000000000 00000010 00000001 00000000 00200201      tun0\n";
    const QList<Route> v6 = JoinAddress::DefaultRoutesIpv6(ipv6);
    QCOMPARE(v6.size(), 1);
    QCOMPARE(v6[0].interface, QStringLiteral("eth0"));
    QCOMPARE(v6[0].metric, 1024u);
    QVERIFY(v6[0].ipv6);
    QVERIFY(JoinAddress::DefaultRoutesIpv4("").isEmpty());
    QVERIFY(JoinAddress::DefaultRoutesIpv6("garbage\n\n").isEmpty());
}

void ShareWindowTest::failureText_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<bool>("inUse");
    QTest::addColumn<QString>("expected");
    QTest::newRow("every port tried taken")
        << 8421 << 8431 << true
        << QStringLiteral("Порты 8421–8431 заняты другой программой. Закройте её или запустите "
                          "урок с --share=ПОРТ.");
    QTest::newRow("the one port asked for taken")
        << 8080 << 8080 << true
        << QStringLiteral("Порт 8080 занят другой программой. Закройте её или запустите урок с "
                          "--share=ПОРТ.");
    QTest::newRow("not allowed")
        << 80 << 80 << false
        << QStringLiteral("Порт 80: не удалось открыть (denied). Запустите урок с --share=ПОРТ, "
                          "указав другой порт, или спросите администратора сети.");
}

void ShareWindowTest::failureText()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(bool, inUse);
    QFETCH(QString, expected);
    QCOMPARE(
        ShareWindow::FailureText(quint16(first), quint16(last), inUse, QStringLiteral("denied")),
        expected);
}

// No usable address: said plainly, and no QR code. The window then follows the computer's
// addresses within a few seconds, both ways.
void ShareWindowTest::noNetworkThenUp()
{
    std::unique_ptr<TestForm> form(showForm());
    QVERIFY(form);
    Fixture = {};
    auto window = FixtureWindow(form.get());
    window->showListening(8421, 8421);
    window->show();
    const auto *address = window->findChild<QLabel *>(QStringLiteral("ShareAddress"));
    const auto *qr = window->findChild<QLabel *>(QStringLiteral("ShareQr"));
    auto *qrButton = window->findChild<QPushButton *>(QStringLiteral("ShareQrButton"));
    QCOMPARE(address->text(), NoNetwork);
    QVERIFY(window->qrUrl().isEmpty());
    QVERIFY(qr->pixmap().isNull() || !qr->isVisible());
    QVERIFY(!qrButton->isVisible() || !window->isCompact());
    QVERIFY(!window->findChild<QWidget *>(QStringLiteral("ShareOthers"))->isVisible());

    const QString url = QStringLiteral("http://10.20.0.5:8421/");
    Fixture = {{url, QStringLiteral("wlan0")}};
    QElapsedTimer clock;
    clock.start();
    QVERIFY(QTest::qWaitFor([&] { return address->text() == url; }, 5000));
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(window->qrUrl(), url);
    if (window->isCompact())
        qrButton->click();
    QVERIFY(qr->isVisible());
    QCOMPARE(qr->pixmap().toImage().isNull(), false);

    Fixture = {};
    QVERIFY(QTest::qWaitFor([&] { return address->text() == NoNetwork; }, 5000));
    QVERIFY(qr->pixmap().isNull() || !qr->isVisible());
}

// The computer's other addresses are offered below the first; a click puts one in the QR code.
void ShareWindowTest::otherAddresses()
{
    QWidget lesson;
    lesson.resize(200, 100);
    lesson.show();
    QVERIFY(QTest::qWaitForWindowExposed(&lesson));
    const QString first = QStringLiteral("http://10.20.0.5:8421/");
    const QString second = QStringLiteral("http://192.168.56.1:8421/");
    Fixture = {{first, QStringLiteral("wlan0")}, {second, QStringLiteral("enp0s8")}};
    auto window = FixtureWindow(&lesson);
    window->showListening(8421, 8421);
    window->show();
    QVERIFY(!window->isCompact());
    const auto *qr = window->findChild<QLabel *>(QStringLiteral("ShareQr"));
    QCOMPARE(window->findChild<QLabel *>(QStringLiteral("ShareAddress"))->text(), first);
    QCOMPARE(window->qrUrl(), first);
    const QImage firstCode = qr->pixmap().toImage();
    QList<QPushButton *> others = window->findChildren<QPushButton *>(QStringLiteral("ShareOther"));
    QCOMPARE(others.size(), 1);
    QCOMPARE(others[0]->text(), second);
    QVERIFY(others[0]->isVisible());
    others[0]->click();
    QCOMPARE(window->qrUrl(), second);
    QCOMPARE(window->findChild<QLabel *>(QStringLiteral("ShareAddress"))->text(), second);
    QVERIFY(qr->pixmap().toImage() != firstCode);
    others = window->findChildren<QPushButton *>(QStringLiteral("ShareOther"));
    QCOMPARE(others.size(), 1);
    QCOMPARE(others[0]->text(), first);
    // The chosen one stays chosen when the addresses are looked at again.
    window->refreshAddresses();
    QCOMPARE(window->qrUrl(), second);
    if (!QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
        QCOMPARE(DecodedQr(window.get()), second);
}

void ShareWindowTest::portTaken()
{
    QWidget lesson;
    lesson.show();
    Fixture = {{QStringLiteral("http://10.20.0.5:8423/"), QStringLiteral("wlan0")}};
    auto window = FixtureWindow(&lesson);
    window->showListening(8423, 8421);
    window->show();
    const auto *note = window->findChild<QLabel *>(QStringLiteral("ShareNote"));
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), QStringLiteral("Порт 8421 занят другой программой: урок открыт на "
                                          "порту 8423. Адрес теперь другой:"));
    window->showListening(8421, 8421);
    QVERIFY(!note->isVisible());
}

// When the class is full the window says so, and its button asks the share to make room.
void ShareWindowTest::classFull()
{
    QWidget lesson;
    lesson.show();
    Fixture = {{QStringLiteral("http://10.20.0.5:8421/"), QStringLiteral("wlan0")}};
    auto window = FixtureWindow(&lesson);
    window->showListening(8421, 8421);
    window->show();
    QSignalSpy asked(window.get(), &ShareWindow::makeRoomRequested);
    auto *notice = window->findChild<QWidget *>(QStringLiteral("ShareClassFull"));
    auto *button = window->findChild<QPushButton *>(QStringLiteral("ShareMakeRoom"));
    QVERIFY(!notice->isVisible());
    window->showClassFull(true);
    QVERIFY(notice->isVisible() && button->isVisible());
    QCOMPARE(window->findChild<QLabel *>(QStringLiteral("ShareClassFullText"))->text(),
             QStringLiteral("Класс заполнен: новые ученики не могут подключиться."));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(asked.count(), 1);
    window->showClassFull(false);
    QVERIFY(!notice->isVisible());
    QCOMPARE(asked.count(), 1);
}

// On the lesson's screen, inside it, covering none of the lesson's cells or its screen; on a
// screen with no room beside the lesson, the strip; the large QR code on request; the lesson's
// zoom followed.
void ShareWindowTest::placement()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (qEnvironmentVariableIsSet("SHARE_SCREENS"))
        QCOMPARE(int(screens.size()), qEnvironmentVariableIntValue("SHARE_SCREENS"));
    // With two screens, the lesson on the second (the wall): the window goes there too.
    auto form = std::make_unique<TestForm>();
    form->setScreen(screens.last());
    form->move(screens.last()->availableGeometry().topLeft());
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QCOMPARE(form->screen(), screens.last());
    QVERIFY(QTest::qWaitFor([&] { return FrameOf(form.get()) != form->geometry(); }, 3000) ||
            QGuiApplication::platformName() == QLatin1String("offscreen"));
    Fixture = {{QStringLiteral("http://10.20.0.5:8421/"), QStringLiteral("wlan0")}};
    auto window = FixtureWindow(form.get());
    window->showListening(8421, 8421);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QRect available = form->screen()->availableGeometry();
    const bool besideFits = FrameOf(form.get()).width() + 600 <= available.width() ||
                            FrameOf(form.get()).height() + 560 <= available.height();
    const auto check = [&](const char *what) {
        // Where the window manager has put it, with its frame as it drew it.
        QTest::qWait(400);
        QVERIFY2(
            QTest::qWaitFor([&] { return FrameOf(window.get()) != window->geometry(); }, 3000) ||
                QGuiApplication::platformName() == QLatin1String("offscreen"),
            qPrintable(QStringLiteral("%1: no frame at %2 on %3 (the lesson's: %4)")
                           .arg(QLatin1String(what), Text(window->geometry()),
                                window->screen()->name(), form->screen()->name())));
        QTest::qWait(200);
        const QRect frame = FrameOf(window.get());
        QVERIFY2(available.contains(frame),
                 qPrintable(QStringLiteral("%1: frame %2,%3 %4x%5 outside %6x%7")
                                .arg(QLatin1String(what))
                                .arg(frame.x())
                                .arg(frame.y())
                                .arg(frame.width())
                                .arg(frame.height())
                                .arg(available.width())
                                .arg(available.height())));
        QCOMPARE(window->screen(), form->screen());
        QCOMPARE(window->windowTitle(), QStringLiteral("Урок для класса"));
    };
    const auto clearOfTheLesson = [&](const char *what) {
        for (const char *name : {"z_n", "z_a", "z_s", "Panel5"}) {
            const QRect part = Global(form->control(QLatin1String(name)));
            const QRect frame = FrameOf(window.get());
            QVERIFY2(!part.intersects(frame),
                     qPrintable(QStringLiteral("%1: the window at %2 covers %3 at %4")
                                    .arg(QLatin1String(what), Text(frame), QLatin1String(name),
                                         Text(part))));
        }
    };
    check("as opened");
    clearOfTheLesson("as opened");
    QCOMPARE(window->isCompact(), !besideFits);
    const auto *address = window->findChild<QLabel *>(QStringLiteral("ShareAddress"));
    const int pixels = address->font().pixelSize();

    // The lesson zoomed: the window's print with it, still clear of the cells.
    window->setZoom(1.25);
    QVERIFY(address->font().pixelSize() > pixels);
    check("zoomed");
    clearOfTheLesson("zoomed");
    window->setZoom(1.0);

    if (window->isCompact()) {
        // The large QR code on request, on the screen; and back to the strip.
        auto *button = window->findChild<QPushButton *>(QStringLiteral("ShareQrButton"));
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!window->isCompact());
        QVERIFY(window->findChild<QLabel *>(QStringLiteral("ShareQr"))->isVisible());
        check("the large QR code");
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(window->isCompact());
        check("the strip again");
        clearOfTheLesson("the strip again");
    }
    // The class full: the notice and its button in the window, still clear of the lesson.
    window->showClassFull(true);
    QVERIFY(window->findChild<QWidget *>(QStringLiteral("ShareMakeRoom"))->isVisible());
    check("the class full");
    clearOfTheLesson("the class full");
}

// The program closing the window, as it does every window when it quits, is never refused: a
// refusal would cancel the quit. The share goes on until the lesson stops it (F4). The teacher's
// close button, a system event, leaves the strip instead: sharewindow-x11.sh close, under openbox.
void ShareWindowTest::closedByTheProgram()
{
    std::unique_ptr<TestForm> form(showForm());
    QVERIFY(form && form->activate());
    Loaded(*form)->start(0, false, {LessonState{}});
    QVERIFY(QTest::qWaitFor([&] { return Loaded(*form)->port() != 0; }, 5000));
    ShareWindow *window = Loaded(*form)->window();
    window->setCompact(false);
    QVERIFY(window->close());
    QVERIFY(!window->isVisible());
    QVERIFY(Loaded(*form)->isOn());
    QTest::keyClick(form.get(), Qt::Key_F4);
    QVERIFY(!Loaded(*form)->isOn());
}

// Two networks, a host-only one made first and the class's with the default route: the class's
// first and in the QR code, the other below it; a VirtualBox adapter not at all.
void ShareWindowTest::realRoutes()
{
    if (!InOwnNamespace())
        QSKIP("needs a network namespace of its own (tests/share/netns.sh)");
    // Gone again however the test ends: the next test starts with loopback alone.
    const auto cleanUp = qScopeGuard([] {
        for (const char *name : {"enp0s8", "vboxnet0", "wlan0"})
            QProcess::execute(QStringLiteral("ip"),
                              {QStringLiteral("link"), QStringLiteral("del"), QLatin1String(name)});
    });
    QVERIFY(Veth(QStringLiteral("enp0s8"), QStringLiteral("192.168.56.1/24")));
    QVERIFY(Veth(QStringLiteral("vboxnet0"), QStringLiteral("192.168.57.1/24")));
    QVERIFY(Veth(QStringLiteral("wlan0"), QStringLiteral("10.77.0.5/24")));
    QVERIFY(Ip(QStringLiteral("route add default via 10.77.0.1 dev wlan0")));
    QVERIFY(QTest::qWaitFor([] { return JoinAddress::Current(8421).size() == 2; }, 5000));
    QCOMPARE(Urls(JoinAddress::Current(8421)),
             (QStringList{QStringLiteral("http://10.77.0.5:8421/"),
                          QStringLiteral("http://192.168.56.1:8421/")}));

    QWidget lesson;
    lesson.resize(200, 100);
    lesson.show();
    ShareWindow window(&lesson);
    window.showListening(8421, 8421);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("ShareAddress"))->text(),
             QStringLiteral("http://10.77.0.5:8421/"));
    QCOMPARE(DecodedQr(&window), QStringLiteral("http://10.77.0.5:8421/"));
}

// Only loopback: no network, no QR code. A cable plugged in (an interface up with an address and
// the default route): the window shows its address within a few seconds.
void ShareWindowTest::followsTheNetwork()
{
    if (!InOwnNamespace())
        QSKIP("needs a network namespace of its own (tests/share/netns.sh)");
    const auto cleanUp = qScopeGuard([] {
        QProcess::execute(QStringLiteral("ip"),
                          {QStringLiteral("link"), QStringLiteral("del"), QStringLiteral("eth0")});
    });
    QCOMPARE(Urls(JoinAddress::Current(8421)), QStringList{});
    QWidget lesson;
    lesson.resize(200, 100);
    lesson.show();
    ShareWindow window(&lesson);
    window.showListening(8421, 8421);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto *address = window.findChild<QLabel *>(QStringLiteral("ShareAddress"));
    QCOMPARE(address->text(), NoNetwork);
    QCOMPARE(DecodedQr(&window), QString());

    QVERIFY(Veth(QStringLiteral("eth0"), QStringLiteral("10.88.0.9/24")));
    QVERIFY(Ip(QStringLiteral("route add default via 10.88.0.1 dev eth0")));
    QElapsedTimer clock;
    clock.start();
    const QString url = QStringLiteral("http://10.88.0.9:8421/");
    QVERIFY2(QTest::qWaitFor([&] { return address->text() == url; }, 8000),
             qPrintable(address->text()));
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(DecodedQr(&window), url);
    // The cable out again.
    QVERIFY(Ip(QStringLiteral("link del eth0")));
    QVERIFY(QTest::qWaitFor([&] { return address->text() == NoNetwork; }, 8000));
    QCOMPARE(DecodedQr(&window), QString());
}

// Every port the program tries is taken: the window names them and the way out, and offers no
// stop for a share that never started. One taken: the window says the new address.
void ShareWindowTest::portsBusy()
{
    if (!InOwnNamespace())
        QSKIP("needs a network namespace of its own (tests/share/netns.sh)");
    std::vector<std::unique_ptr<QTcpServer>> held;
    for (quint16 port = ClassroomShare::DefaultPort; port <= ClassroomShare::DefaultPort + 10;
         ++port) {
        held.push_back(std::make_unique<QTcpServer>());
        QVERIFY(held.back()->listen(QHostAddress::LocalHost, port));
    }
    std::unique_ptr<TestForm> form(showForm());
    QVERIFY(form && form->activate());
    QSignalSpy failed(Loaded(*form), &ClassroomShare::failed);
    form->StartSharing(ClassroomShare::DefaultPort, true);
    QVERIFY(failed.count() || failed.wait(5000));
    const QString expected = QStringLiteral(
        "Порты 8421–8431 заняты другой программой. Закройте её или запустите урок с --share=ПОРТ.");
    QCOMPARE(failed.first().first().toString(), expected);
    ShareWindow *window = Loaded(*form)->window();
    const auto *note = window->findChild<QLabel *>(QStringLiteral("ShareNote"));
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), expected);
    QVERIFY(!window->findChild<QLabel *>(QStringLiteral("ShareHint"))->isVisible());
    QVERIFY(!window->findChild<QLabel *>(QStringLiteral("ShareQr"))->isVisible());
    QVERIFY(window->screen()->availableGeometry().contains(FrameOf(window)));
    Loaded(*form)->stop();

    // Only the first taken.
    held.resize(1);
    QSignalSpy started(Loaded(*form), &ClassroomShare::started);
    form->StartSharing(ClassroomShare::DefaultPort, true);
    QVERIFY(started.count() || started.wait(5000));
    QCOMPARE(started.first().first().value<quint16>(), quint16(8422));
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), QStringLiteral("Порт 8421 занят другой программой: урок открыт на "
                                          "порту 8422. Адрес теперь другой:"));
    Loaded(*form)->stop();
}

QTEST_MAIN(ShareWindowTest)
#include "tst_sharewindow.moc"

/*
 * Works out the URLs at which other devices may reach this computer, best first. Current()
 * collects the interfaces and, where the system offers them as text, the default routes, then
 * hands both to Choose(). Choose() takes one address per interface through Best(), ranks it by the
 * default route that names the interface, drops virtual adapters when something better is left,
 * and sorts. Apart from Current() and ReadProc(), the functions work only on their arguments and
 * keep no state.
 */
#include "joinaddress.h"

#include "platform.h"

#include <QFile>
#include <QNetworkInterface>

#include <algorithm>

namespace JoinAddress
{
namespace
{
// Bits of the kernel's route flags, tested one by one since others may be set too: 0003 counts as
// up, 0201 is up but rejects.
constexpr quint32 RouteUp = 0x0001;
constexpr quint32 RouteReject = 0x0200;

QString Url(const QHostAddress &address, quint16 port)
{
    // The scope names an interface of this computer and means nothing on a pupil's device, so it
    // is removed from a copy. Brackets keep an IPv6 address's colons apart from the one before the
    // port.
    QHostAddress plain = address;
    plain.setScopeId(QString());
    const QString host = plain.protocol() == QAbstractSocket::IPv6Protocol
                             ? u'[' + plain.toString() + u']'
                             : plain.toString();
    return QStringLiteral("http://%1:%2/").arg(host).arg(port);
}

bool Usable(const QHostAddress &address)
{
    return !address.isNull() && !address.isLoopback() && !address.isLinkLocal() &&
           !address.isMulticast() &&
           (address.protocol() == QAbstractSocket::IPv4Protocol ||
            address.protocol() == QAbstractSocket::IPv6Protocol);
}

// IPv4 first: pupils type it more easily, and every classroom network has it.
QHostAddress Best(const Interface &interface)
{
    // The first usable IPv6 address is only remembered, since an IPv4 one may still follow. With
    // neither, the result is null and Choose() skips the interface.
    QHostAddress ipv6;
    for (const QHostAddress &address : interface.addresses) {
        if (!Usable(address))
            continue;
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return address;
        if (ipv6.isNull())
            ipv6 = address;
    }
    return ipv6;
}

QByteArray ReadProc(const char *path)
{
    // A file that cannot be opened gives empty bytes, which both parsers turn into an empty list
    // of routes.
    QFile file{QString::fromLatin1(path)};
    // Files in /proc report no size: read to the end, bounded all the same.
    return file.open(QIODevice::ReadOnly) ? file.read(1 << 20) : QByteArray();
}
} // namespace

QList<Route> DefaultRoutesIpv4(const QByteArray &procNetRoute)
{
    QList<Route> routes;
    const QList<QByteArray> lines = procNetRoute.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) { // the first line names the columns
        // simplified() folds the tabs and padding into single spaces, so that the indexes below
        // hit the columns. The empty piece after the last newline has too few fields and is
        // skipped.
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 8)
            continue;
        // Each conversion overwrites ok, so a later one runs only if those before it succeeded;
        // otherwise a good last field would hide a bad first one.
        bool ok = true;
        const quint32 destination = fields[1].toUInt(&ok, 16);
        const quint32 flags = ok ? fields[3].toUInt(&ok, 16) : 0;
        const quint32 metric = ok ? fields[6].toUInt(&ok, 10) : 0;
        const quint32 mask = ok ? fields[7].toUInt(&ok, 16) : 1;
        // Destination and mask must both be zero for a route to match every address; a zero
        // destination with another mask covers only part of them.
        if (ok && destination == 0 && mask == 0 && (flags & RouteUp) && !(flags & RouteReject))
            routes.append({QString::fromLocal8Bit(fields[0]), false, metric});
    }
    return routes;
}

QList<Route> DefaultRoutesIpv6(const QByteArray &procNetIpv6Route)
{
    QList<Route> routes;
    // This table has no line of column names, so reading starts at the first line.
    for (const QByteArray &line : procNetIpv6Route.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 10)
            continue;
        bool ok = true;
        const int prefix = fields[1].toInt(&ok, 16);
        // The metric is hexadecimal here but decimal in the IPv4 table: 600 is written 00000258
        // here and 600 there.
        const quint32 metric = ok ? fields[5].toUInt(&ok, 16) : 0;
        const quint32 flags = ok ? fields[8].toUInt(&ok, 16) : 0;
        if (ok && prefix == 0 && fields[0] == QByteArray(32, '0') && (flags & RouteUp) &&
            !(flags & RouteReject) && fields[9] != "lo")
            routes.append({QString::fromLocal8Bit(fields[9]), true, metric});
    }
    return routes;
}

bool IsVirtual(const Interface &interface)
{
    // Compared with the start of the name only, so "br-" catches br-lan but not br0.
    static const char *const prefixes[] = {"vboxnet", "vmnet",  "virbr",    "docker", "br-",
                                           "veth",    "lxcbr",  "lxdbr",    "podman", "cni",
                                           "vnet",    "vmenet", "vEthernet"};
    for (const char *prefix : prefixes) {
        if (interface.name.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            return true;
    }
    static const char *const words[] = {"VirtualBox", "VMware", "Hyper-V", "vEthernet"};
    for (const char *word : words) {
        if (interface.humanName.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QList<Offer> Choose(const QList<Interface> &interfaces, const QList<Route> &defaultRoutes,
                    quint16 port)
{
    struct Candidate {
        Offer offer;
        bool isVirtual;
        int rank; // 0: the IPv4 default route's, 1: the IPv6 one's, 2: none
        quint32 metric;
        qsizetype order;
    };
    QList<Candidate> candidates;
    for (qsizetype i = 0; i < interfaces.size(); ++i) {
        const Interface &interface = interfaces[i];
        if (!interface.up || interface.loopback)
            continue;
        const QHostAddress address = Best(interface);
        if (address.isNull())
            continue;
        Candidate candidate{{Url(address, port), interface.name}, IsVirtual(interface), 2, 0, i};
        // Any default route beats the starting rank of 2, and IPv4 beats IPv6 whatever the
        // metrics. With IPv6 at metric 50 and IPv4 at 600 and 100, the interface ends at rank 0,
        // metric 100.
        for (const Route &route : defaultRoutes) {
            const int rank = route.ipv6 ? 1 : 0;
            if (route.interface == interface.name &&
                (rank < candidate.rank ||
                 (rank == candidate.rank && route.metric < candidate.metric))) {
                candidate.rank = rank;
                candidate.metric = route.metric;
            }
        }
        candidates.append(candidate);
    }
    // A host-only adapter reaches only the computer's own virtual machines: not the class. Kept
    // when it is all there is, or carries the default route (then it is the way out, not a
    // host-only one).
    const bool anyReal = std::any_of(candidates.cbegin(), candidates.cend(),
                                     [](const Candidate &c) { return !c.isVirtual; });
    // With virtual adapters alone, all are kept, so the list does not become empty for that
    // reason.
    if (anyReal) {
        candidates.erase(
            std::remove_if(candidates.begin(), candidates.end(),
                           [](const Candidate &c) { return c.isVirtual && c.rank == 2; }),
            candidates.end());
    }
    // Rank decides first, then metric, then real before virtual, then the system's order. Two IPv4
    // default routes at metrics 100 and 600 put the first interface ahead, even if it is virtual.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) {
                         if (a.rank != b.rank)
                             return a.rank < b.rank;
                         // Without a default route the metric is just the starting 0, so it is
                         // compared only for interfaces that have one.
                         if (a.rank != 2 && a.metric != b.metric)
                             return a.metric < b.metric;
                         if (a.isVirtual != b.isVirtual)
                             return !a.isVirtual;
                         return a.order < b.order;
                     });
    QList<Offer> offers;
    for (const Candidate &candidate : std::as_const(candidates))
        offers.append(candidate.offer);
    return offers;
}

QList<Offer> Current(quint16 port)
{
    QList<Interface> interfaces;
    for (const QNetworkInterface &system : QNetworkInterface::allInterfaces()) {
        Interface interface;
        // Choose() matches routes to interfaces by this exact name, so it has to be the system's
        // name, not the readable one.
        interface.name = system.name();
        interface.humanName = system.humanReadableName();
        const auto flags = system.flags();
        interface.up =
            flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning);
        interface.loopback = flags.testFlag(QNetworkInterface::IsLoopBack);
        // Every address is passed on, loopback and link-local included; Best() does the filtering.
        for (const QNetworkAddressEntry &entry : system.addressEntries())
            interface.addresses.append(entry.ip());
        interfaces.append(interface);
    }
    // Elsewhere (Windows) the routing table is not read: with no routes, Choose() offers the
    // interfaces that are up in the system's order, a virtual machine's adapters last or left
    // out, which on a teacher's laptop puts the classroom's Wi-Fi or cable first.
    QList<Route> routes;
    if constexpr (Platform::RoutesInProc)
        routes = DefaultRoutesIpv4(ReadProc("/proc/net/route")) +
                 DefaultRoutesIpv6(ReadProc("/proc/net/ipv6_route"));
    return Choose(interfaces, routes, port);
}
} // namespace JoinAddress

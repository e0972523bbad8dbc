#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

// Which address the pupils should type to reach the teacher's computer. The choice itself is a
// pure function of the interfaces and routes it is given, so that every case can be tested without
// a network; current() reads them from the computer.
namespace JoinAddress
{
struct Interface {
    QString name;      // as the system names it: "wlan0", "vboxnet0", "{GUID}" on Windows
    QString humanName; // Windows' "Беспроводная сеть", "VirtualBox Host-Only Network"
    bool up = false;   // up and running (a cable in, a Wi-Fi joined)
    bool loopback = false;
    QList<QHostAddress> addresses;
};

struct Route {
    QString interface;
    bool ipv6 = false;
    quint32 metric = 0;
};

// One address to offer: its URL and the interface it is on.
struct Offer {
    QString url;
    QString interface;
    bool operator==(const Offer &other) const
    {
        return url == other.url && interface == other.interface;
    }
    bool operator!=(const Offer &other) const { return !(*this == other); }
};

// The default routes in the text of Linux's /proc/net/route and /proc/net/ipv6_route. Routes
// that reject (the kernel's "unreachable" default on lo) or are down are not default routes.
QList<Route> DefaultRoutesIpv4(const QByteArray &procNetRoute);
QList<Route> DefaultRoutesIpv6(const QByteArray &procNetIpv6Route);

// Whether an interface is a virtual machine's or a container's network on this computer (a
// host-only adapter, a bridge to containers), by the names the common hypervisors give them.
bool IsVirtual(const Interface &interface);

// The addresses to offer, the most likely first: the interface of the default route (the lowest
// metric; IPv4 before IPv6), then the others in the system's order. One address per interface,
// IPv4 where it has both. Never loopback or link-local addresses, nor a virtual interface without
// the default route while another is left. Empty when there is no usable network.
QList<Offer> Choose(const QList<Interface> &interfaces, const QList<Route> &defaultRoutes,
                    quint16 port);

// The same from this computer's interfaces and routing table now.
QList<Offer> Current(quint16 port);
} // namespace JoinAddress

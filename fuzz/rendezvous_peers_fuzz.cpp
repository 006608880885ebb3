// The rendezvous service's answer, read and turned into stream addresses and
// labels as the client links its peers: whatever it holds, an address made
// of it is a plain http address of a literal host and the peer's port in
// range, never a name to look up.
#include "Check.h"
#include "links/PhoneStream.h"
#include "links/RendezvousClient.h"
#include <QHostAddress>
#include <QUrl>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const RendezvousClient::Peer &peer : RendezvousClient::readPeers(body)) {
        const bool bracketed = peer.ip.startsWith('[') && peer.ip.endsWith(']');
        const QString bare = bracketed ? peer.ip.mid(1, peer.ip.size() - 2) : peer.ip;
        PhoneStream::shownName(peer.name);
        PhoneStream::label(peer.name);
        const std::optional<QString> url = PhoneStream::url(bare, peer.port);
        if (!url)
            continue;
        const QUrl parsed(*url, QUrl::StrictMode);
        check(parsed.isValid() && parsed.scheme() == u"http" && parsed.path() == u"/video");
        check(parsed.port() >= 1 && parsed.port() <= 65535 && parsed.port() == peer.port);
        check(!QHostAddress(parsed.host()).isNull());
    }
    return 0;
}

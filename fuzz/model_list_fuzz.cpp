// The local model server's answer to GET /models: online only with a model
// named, and whatever the bytes, one of the answers a server can give.
#include "Check.h"
#include "intel/LocalModelServer.h"
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using State = LocalModelServer::State;
    const LocalModelServer::Probe probe =
        LocalModelServer::readModels(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const bool named = !probe.model.isEmpty();
    check((probe.state == State::online) == named
          && (probe.state == State::online || probe.state == State::notReady || probe.state == State::unavailable));
    return 0;
}

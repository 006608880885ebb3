// The chat's read of a failed answer's error message: whatever the body
// holds, it finds the same message as the reply reader of the exchange, so
// the text the operator is shown never depends on which of the two read it.
#include "Check.h"
#include "intel/ChatCompletions.h"
#include "missions/ChatEngine.h"
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QString> message = ChatEngine::apiError(body);
    ChatReply reply;
    reply.status = 400;
    reply.body = body;
    ChatCompletions::readBody(reply);
    check(message == reply.errorMessage);
    return 0;
}

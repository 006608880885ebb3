// The body of a chat-completions answer, as the analyst, the chat and the
// local model read it: whatever it holds, a reply's text and token counts
// come only from a 200 answer.
//
// Input: one byte picking the HTTP status, then the body.
#include "Check.h"
#include "intel/ChatCompletions.h"
#include <cstdint>

namespace {
constexpr int statuses[4] = {200, 400, 429, 500};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    ChatReply reply;
    reply.status = statuses[data[0] % 4];
    reply.body = QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    ChatCompletions::readBody(reply);
    if (reply.status != 200)
        check(!reply.content && !reply.promptTokens && !reply.completionTokens);
    return 0;
}

// The body of a chat-completions answer, as the analyst, the chat and the
// local model read it: the reply's text only from a 200 answer, token counts
// only as whole numbers, and a second read of the same body the same.
//
// Input: one byte picking the HTTP status, then the body.
#include "Check.h"
#include "intel/ChatCompletions.h"
#include <cstdint>
#include <cstdlib>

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
    check(!reply.promptTokens || *reply.promptTokens >= 0);
    check(!reply.completionTokens || *reply.completionTokens >= 0);
    ChatReply again;
    again.status = reply.status;
    again.body = reply.body;
    ChatCompletions::readBody(again);
    check(again.content == reply.content && again.errorMessage == reply.errorMessage
          && again.promptTokens == reply.promptTokens && again.completionTokens == reply.completionTokens);
    return 0;
}

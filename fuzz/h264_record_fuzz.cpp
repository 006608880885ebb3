// The record parser and the Annex-B split on arbitrary bytes: records come
// out whole and in range, units lie inside their payload, and the buffer
// never holds more than one unfinished record.
#include "Check.h"
#include "feeds/H264RecordParser.h"
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    H264RecordParser parser;
    size_t pos = 0;
    while (pos < size) {
        const size_t want = 1 + data[pos] % 97;
        ++pos;
        const size_t n = want < size - pos ? want : size - pos;
        const auto chunk = QByteArrayView(reinterpret_cast<const char *>(data + pos), qsizetype(n));
        pos += n;
        parser.feed(chunk, [](QByteArrayView payload) {
            check(payload.size() >= 1 && payload.size() <= qsizetype(H264RecordParser::maxRecordLength));
            const char *end = payload.data() + payload.size();
            for (QByteArrayView unit : H264RecordParser::splitAnnexB(payload)) {
                check(!unit.isEmpty());
                check(unit.data() >= payload.data() && unit.data() + unit.size() <= end);
            }
        });
        check(parser.buffered() <= qsizetype(H264RecordParser::maxRecordLength) + 4);
    }
    // The split on the raw input too, where start codes sit anywhere.
    for (QByteArrayView unit : H264RecordParser::splitAnnexB(
             QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size))))
        check(!unit.isEmpty());
    return 0;
}

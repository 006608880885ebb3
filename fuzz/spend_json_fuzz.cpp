// Whatever spend.json holds, the amounts read are usable numbers and read
// back as written.
#include "Check.h"
#include "intel/SpendFile.h"
#include <QByteArray>
#include <cmath>
#include <cstdint>
#include <cstdlib>

// Decodes the input, checks both amounts, then encodes them with a day and requires a second
// decode to give equal values.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<SpendFile> file = SpendFile::decode(bytes);
    if (!file)
        return 0;
    // An absent amount passes; a present one must be neither NaN, infinite nor negative.
    for (const std::optional<double> &amount : {file->today, file->cap})
        check(!amount || (std::isfinite(*amount) && *amount >= 0));
    const QString day = file->day.value_or(QStringLiteral("20260314"));
    const std::optional<SpendFile> again = SpendFile::decode(SpendFile::encode(day, file->today.value_or(0), file->cap.value_or(0)));
    // The doubles are compared exactly, so the written text must keep enough digits to restore the
    // same value.
    check(again && again->day == day && again->today == file->today.value_or(0) && again->cap == file->cap.value_or(0));
    return 0;
}

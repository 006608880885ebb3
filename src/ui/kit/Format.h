#pragma once
#include <QString>

// Numbers as the views show them. A value that is not finite (NaN, ±inf)
// never reaches the screen as "nan" or a huge integer: every helper answers
// the placeholder instead.
namespace Format {

inline const QString placeholder = QStringLiteral("—");

bool finite(double v);
// Fixed decimals: fixed(3.14159, 1) → "3.1".
QString fixed(double v, int decimals);
// Rounded to a whole number: whole(2.6) → "3"; a value beyond the integer
// range is not finite for this purpose.
QString whole(double v);
// A 0–1 fraction as a percentage: percent(0.456) → "46%".
QString percent(double fraction, int decimals = 0);
// Bytes in the largest unit that keeps the figure at least 1: "512 B",
// "1.5 KB", "2.0 GB" (units of 1024).
QString bytes(double count);
// Seconds as m:ss, or h:mm:ss from an hour; negative times read 0:00.
QString clock(double seconds);
// Two-digit zero-padded number: "%02d".
QString twoDigits(double v);

} // namespace Format

/*
 * Reads a signed decimal number in one pass, checking for overflow at each digit.
 */
#include "app/ChannelArg.h"

#include <climits>

std::optional<std::int64_t> parseChannel(const QString& s) {
    qsizetype i = 0;
    bool negative = false;
    if (!s.isEmpty() && (s[0] == QLatin1Char('+') || s[0] == QLatin1Char('-'))) {
        negative = s[0] == QLatin1Char('-');
        i = 1;
    }
    // Covers both empty text and a sign on its own.
    if (i == s.size())
        return std::nullopt;
    // Accumulated as a negative number so that the most negative value fits too.
    std::int64_t v = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        if (__builtin_mul_overflow(v, 10, &v) || __builtin_sub_overflow(v, std::int64_t(c - u'0'), &v))
            return std::nullopt;
    }
    if (negative)
        return v;
    // Without a minus sign, 9223372036854775808 arrives here as INT64_MIN, and negating that would
    // overflow.
    if (v == INT64_MIN)
        return std::nullopt;
    return -v;
}

// Fuzz target for reading the typed number: every input is checked against an oracle written the
// other way round (strip, then bound the length, then add up digit by digit in 64 bits).
#include "integertext.h"

#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace
{

std::optional<std::int64_t> Oracle(const std::u16string &text)
{
    const std::size_t start = text.find_first_not_of(u' ');
    if (start == std::u16string::npos)
        return std::nullopt;
    std::size_t at = start;
    std::int64_t sign = 1;
    if (text[at] == u'-' || text[at] == u'+') {
        sign = text[at] == u'-' ? -1 : 1;
        ++at;
    }
    // After a lone sign `at` equals the text's length, for which substr gives an empty string
    // rather than throwing.
    std::u16string digits = text.substr(at);
    if (digits.empty() || digits.find_first_not_of(u"0123456789") != std::u16string::npos)
        return std::nullopt;
    // Zeros go before the length is judged, since the parser takes any number of them:
    // "000000000007" becomes "7", and "000" becomes "0".
    const std::size_t firstNonZero = digits.find_first_not_of(u'0');
    digits = firstNonZero == std::u16string::npos ? u"0" : digits.substr(firstNonZero);
    // Eleven digits without a leading zero are at least 10000000000, past 32 bits. Ten reach at
    // most 9999999999, so the 64-bit sum below cannot overflow.
    if (digits.size() > 10)
        return std::nullopt;
    std::int64_t value = 0;
    for (char16_t d : digits)
        value = value * 10 + (d - u'0');
    value *= sign;
    // Checked with the sign applied, as the range is lopsided: "-2147483648" passes, "2147483648"
    // is refused.
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<qint32> parsed = ParseTypedInteger(text);
    const std::optional<std::int64_t> expected = Oracle(text.toStdU16String());
    // Refusals must agree as well as values. Once the first test finds them equal, a parsed number
    // implies an expected one, so both dereferences are valid.
    if (parsed.has_value() != expected.has_value() || (parsed && *parsed != *expected)) {
        std::fprintf(stderr, "mismatch for \"%s\": parsed %s%lld, oracle %s%lld\n",
                     text.toUtf8().constData(), parsed ? "" : "refused ",
                     parsed ? static_cast<long long>(*parsed) : 0LL, expected ? "" : "refused ",
                     expected ? static_cast<long long>(*expected) : 0LL);
        std::abort();
    }
    return 0;
}

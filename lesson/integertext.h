#pragma once

#include <QStringView>
#include <QtGlobal>
#include <optional>

// Reads the number a pupil typed at the prompt: optional leading blanks, an optional + or - sign,
// then decimal digits up to the end of the text, within the signed 32-bit range. Anything else
// (empty text, letters, a trailing blank, hexadecimal forms, a value out of range) gives nothing.
// No locale is consulted and nothing is thrown.
std::optional<qint32> ParseTypedInteger(QStringView text) noexcept;

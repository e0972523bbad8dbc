#pragma once

#include <QString>
#include <QStringList>

// Why the lesson has no screen to open on, said before Qt would abort over it; empty when there is
// one, or when only Qt can tell (a platform named, a display that may not answer).
QString NoDisplay(const QStringList &rawArguments);

/*
 * Registers each file directly under the resource folder; a missing folder registers none.
 */
#include "bundledfonts.h"

#include <QDirIterator>
#include <QFontDatabase>

void LoadBundledFonts()
{
    QDirIterator faces(QStringLiteral(":/lesson-fonts"), QDir::Files);
    while (faces.hasNext())
        QFontDatabase::addApplicationFont(faces.next());
}

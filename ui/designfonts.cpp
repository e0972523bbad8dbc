// The design's fonts, in the faces this machine has.
#include "designfonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace
{

// The design names Windows faces. Where they are missing, use faces that cover Cyrillic and that
// fit the code column: Liberation Sans bold is narrow enough for the longest line at 24 px, where
// DejaVu Sans (fontconfig's own answer for Tahoma) is not. The stand-in is chosen here rather than
// left to QFont's substitution table: a face missing by name sends each font load through
// fontconfig's slow search for fallbacks first.
QString InstalledFamily(const QString &family)
{
    static const QHash<QString, QStringList> standIns = {
        {QStringLiteral("Tahoma"),
         {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
          QStringLiteral("DejaVu Sans")}},
        {QStringLiteral("Courier New"),
         {QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")}},
    };
    // Not QFontDatabase::hasFamily(): it runs fontconfig's substitution rules on every call.
    static const QStringList installed = QFontDatabase::families();
    const auto isInstalled = [](const QString &name) {
        // A face sold by two foundries is listed once per foundry, as "Name [Foundry]".
        return std::any_of(installed.cbegin(), installed.cend(), [&name](const QString &entry) {
            return entry.compare(name, Qt::CaseInsensitive) == 0 ||
                   entry.startsWith(name + QStringLiteral(" ["), Qt::CaseInsensitive);
        });
    };
    if (isInstalled(family))
        return family;
    for (const QString &standIn : standIns.value(family)) {
        if (isInstalled(standIn))
            return standIn;
    }
    return family;
}

} // namespace

// Designer files state fonts in points; the design's sizes are pixel heights, kept beside each
// font as the dynamic property fontPixelSize. Each such font also gets its installed face.
void ApplyDesignFonts(QWidget *root)
{
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    // Innermost first: a widget given its own font is then left alone when its parent's font
    // reaches it, instead of being told of a font change twice.
    for (auto it = widgets.crbegin(); it != widgets.crend(); ++it) {
        QWidget *widget = *it;
        const QVariant pixels = widget->property("fontPixelSize");
        if (!pixels.isValid())
            continue;
        QFont font = widget->font();
        font.setPixelSize(pixels.toInt());
        font.setFamily(InstalledFamily(font.family()));
        widget->setFont(font);
    }
}

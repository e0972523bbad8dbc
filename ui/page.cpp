// The only place that talks to the page's own script.
#include "page.h"

#if LESSON_PLATFORM(IN_BROWSER)
#include "keytable.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethodQueryEvent>
#include <QKeySequence>
#include <QPointer>

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <string>
#include <utility>

namespace
{
using emscripten::val;

// Calls window.object.method(arguments...), or window.object(arguments...) without a method, if the
// page has it: a page of an older lesson may not.
template <typename... Arguments>
void Call(const char *object, const char *method, Arguments &&...arguments)
{
    const val target = val::global(object);
    if (target.isUndefined() || target.isNull())
        return;
    if (method)
        target.call<void>(method, std::forward<Arguments>(arguments)...);
    else if (target.typeOf().as<std::string>() == "function")
        target(std::forward<Arguments>(arguments)...);
}

QPointer<QObject> PixelRatioContext;
std::function<void()> PixelRatioChanged;

// The browser says when the pixel ratio changes (its own zoom, a screen of another density) only
// to a query for the ratio it had; asked again after each change.
void WatchPixelRatio()
{
    const val window = val::global("window");
    const std::string query =
        "(resolution: " + std::to_string(window["devicePixelRatio"].as<double>()) + "dppx)";
    val once = val::object();
    once.set("once", true);
    window.call<val>("matchMedia", query)
        .call<void>("addEventListener", std::string("change"),
                    val::module_property("lessonPixelRatioChanged"), once);
}

// The browser's name for a key (KeyboardEvent.key, as it is with Ctrl held), or nothing for a key
// that the page has no name for.
std::string BrowserName(Qt::Key key)
{
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return "F" + std::to_string(key - Qt::Key_F1 + 1);
    switch (key) {
    case Qt::Key_PageUp:
        return "PageUp";
    case Qt::Key_PageDown:
        return "PageDown";
    case Qt::Key_Escape:
        return "Escape";
    default:
        break;
    }
    // A character is its own name, a letter the small one (Qt's key codes are the capitals).
    if (key > Qt::Key_Space && key <= Qt::Key_AsciiTilde)
        return std::string(1, char(QChar::toLower(char32_t(key))));
    return {};
}

void OnPixelRatioChanged(val)
{
    if (PixelRatioContext && PixelRatioChanged)
        PixelRatioChanged();
    WatchPixelRatio();
}
} // namespace

EMSCRIPTEN_BINDINGS(lessonPage)
{
    emscripten::function("lessonPixelRatioChanged", &OnPixelRatioChanged);
}

void Page::say(const QString &words)
{
    Call("lessonSpeech", "say", words.toStdString());
}

void Page::sayFocus(const QString &words)
{
    Call("lessonSpeech", "focus", words.toStdString());
}

void Page::setEnabled(const QString &control, bool enabled)
{
    Call("lessonSpeech", "enabled", control.toStdString(), enabled);
}

void Page::keepCopyFromQt()
{
    Call("lessonClipboard", "nothingToCopy");
}

void Page::note(const QString &words)
{
    Call("lessonNote", nullptr, words.toStdString());
}

void Page::watchPixelRatio(QObject *context, std::function<void()> changed)
{
    const bool watching = PixelRatioChanged != nullptr;
    PixelRatioContext = context;
    PixelRatioChanged = std::move(changed);
    if (!watching)
        WatchPixelRatio();
}

void Page::chooseOnScreenKeyboards()
{
    // Qt focuses its hidden text field whatever control takes the focus (keys reach Qt through
    // it), and a phone or a tablet raises its keyboard for a focused text field: the page tells the
    // field which keyboard, if any, the control needs. Emitted after Qt has moved its field.
    QObject::connect(qGuiApp, &QGuiApplication::focusObjectChanged, qGuiApp, [](QObject *object) {
        QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImHints);
        if (object)
            QCoreApplication::sendEvent(object, &query);
        const auto hints = Qt::InputMethodHints(query.value(Qt::ImHints).toInt());
        const char *keyboard = "none";
        if (object && query.value(Qt::ImEnabled).toBool())
            keyboard =
                hints & (Qt::ImhDigitsOnly | Qt::ImhFormattedNumbersOnly) ? "digits" : "text";
        Call("lessonKeyboard", nullptr, std::string(keyboard));
    });
}

void Page::handOverKeys()
{
    // Each key as {key, ctrl, shift}. A key of the number pad has the name of its character, as
    // the browser gives it.
    val keys = val::array();
    for (const KeyTable::Entry &entry : KeyTable::All) {
        if (entry.desktopOnly)
            continue;
        for (const KeyTable::Key &key : entry.keys) {
            if (!key.sequence)
                break;
            const QKeySequence sequence = QKeySequence::fromString(
                QString::fromLatin1(key.sequence), QKeySequence::PortableText);
            if (sequence.isEmpty())
                continue;
            const QKeyCombination combination = sequence[0];
            const std::string name = BrowserName(combination.key());
            if (name.empty()) {
                qWarning("The web page has no name for the key %s", key.sequence);
                continue;
            }
            val browserKey = val::object();
            browserKey.set("key", name);
            browserKey.set("ctrl", bool(combination.keyboardModifiers() & Qt::ControlModifier));
            browserKey.set("shift", bool(combination.keyboardModifiers() & Qt::ShiftModifier));
            keys.call<void>("push", browserKey);
        }
    }
    Call("lessonKeys", nullptr, keys);
}

#else

void Page::say(const QString &) {}
void Page::sayFocus(const QString &) {}
void Page::setEnabled(const QString &, bool) {}
void Page::keepCopyFromQt() {}
void Page::note(const QString &) {}
void Page::watchPixelRatio(QObject *, std::function<void()>) {}
void Page::chooseOnScreenKeyboards() {}
void Page::handOverKeys() {}

#endif

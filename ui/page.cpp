// The only place that talks to the page's own script.
#include "page.h"

#ifdef Q_OS_WASM
#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethodQueryEvent>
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

#else

void Page::say(const QString &) {}
void Page::sayFocus(const QString &) {}
void Page::setEnabled(const QString &, bool) {}
void Page::keepCopyFromQt() {}
void Page::note(const QString &) {}
void Page::watchPixelRatio(QObject *, std::function<void()>) {}
void Page::chooseOnScreenKeyboards() {}

#endif

// A recording stand-in for Windows' UI Automation core (uiautomationcore.dll), for the Wine test.
// Wine's own core has no client side: it tells the program that nobody listens, so Qt raises
// nothing. This one says a screen reader listens and writes what Qt raises to the file named by
// UIA_RECORDER_LOG (a Windows path), one UTF-8 line per call, fields separated by tabs:
//   notification  KIND  PROCESSING  WORDS
//   focus         NAME
//   event         EVENT NAME
//   property      ID    NAME  NEW-VALUE
//   root          NAME
// NAME is the element's name as its provider reports it. Everything else the program may call
// answers as a core with no client would.
#include <windows.h>

#include <oleauto.h>
#include <uiautomationcore.h>

#include <string>

namespace
{

// The few numbers of the UI Automation API that are needed here.
constexpr PROPERTYID NameProperty = 30005;
constexpr EVENTID FocusChangedEvent = 20005;
constexpr HRESULT NotSupported = HRESULT(0x80040201); // UIA_E_NOTSUPPORTED

CRITICAL_SECTION Lock;
HANDLE Log = INVALID_HANDLE_VALUE;

std::string Utf8(const wchar_t *text, int length = -1)
{
    if (!text || length == 0)
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    if (length < 0 && !out.empty())
        out.pop_back(); // the terminating zero
    // One call, one line: tabs and line breaks inside a field would split it.
    for (char &c : out)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return out;
}

std::string Text(BSTR text)
{
    return text ? Utf8(text, int(SysStringLen(text))) : std::string();
}

std::string Value(const VARIANT &value)
{
    switch (value.vt) {
    case VT_BSTR:
        return Text(value.bstrVal);
    case VT_I4:
        return std::to_string(value.lVal);
    case VT_BOOL:
        return value.boolVal ? "true" : "false";
    case VT_EMPTY:
        return "(empty)";
    default:
        return "(type " + std::to_string(value.vt) + ")";
    }
}

// The element's name, read back through its provider as a screen reader would.
std::string Name(IRawElementProviderSimple *provider)
{
    if (!provider)
        return "(no element)";
    VARIANT name;
    VariantInit(&name);
    if (FAILED(provider->GetPropertyValue(NameProperty, &name)))
        return "(no name)";
    std::string out = Value(name);
    VariantClear(&name);
    return out;
}

void Write(std::string line)
{
    line += '\n';
    EnterCriticalSection(&Lock);
    if (Log == INVALID_HANDLE_VALUE) {
        wchar_t path[MAX_PATH];
        const DWORD length = GetEnvironmentVariableW(L"UIA_RECORDER_LOG", path, MAX_PATH);
        if (length > 0 && length < MAX_PATH)
            Log = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    DWORD written = 0;
    if (Log != INVALID_HANDLE_VALUE)
        WriteFile(Log, line.data(), DWORD(line.size()), &written, nullptr);
    LeaveCriticalSection(&Lock);
}

const char *KindName(int kind)
{
    static const char *const names[] = {"ItemAdded", "ItemRemoved", "ActionCompleted",
                                        "ActionAborted", "Other"};
    return kind >= 0 && kind < 5 ? names[kind] : "?";
}

const char *ProcessingName(int processing)
{
    static const char *const names[] = {"ImportantAll", "ImportantMostRecent", "All", "MostRecent",
                                        "CurrentThenMostRecent"};
    return processing >= 0 && processing < 5 ? names[processing] : "?";
}

// The events Qt raises besides the focus, by name where known.
std::string EventName(EVENTID id)
{
    switch (id) {
    case 20012:
        return "ElementSelected";
    case 20014:
        return "TextSelectionChanged";
    case 20015:
        return "TextChanged";
    case 20016:
        return "WindowOpened";
    case 20017:
        return "WindowClosed";
    default:
        return std::to_string(id);
    }
}

} // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        InitializeCriticalSection(&Lock);
    return TRUE;
}

// What a screen reader that has started listening would make Qt believe.
BOOL WINAPI UiaClientsAreListening()
{
    return TRUE;
}

HRESULT WINAPI UiaRaiseNotificationEvent(IRawElementProviderSimple *, int kind, int processing,
                                         BSTR text, BSTR)
{
    Write(std::string("notification\t") + KindName(kind) + '\t' + ProcessingName(processing) +
          '\t' + Text(text));
    return S_OK;
}

HRESULT WINAPI UiaRaiseAutomationEvent(IRawElementProviderSimple *provider, EVENTID id)
{
    if (id == FocusChangedEvent)
        Write("focus\t" + Name(provider));
    else
        Write("event\t" + EventName(id) + '\t' + Name(provider));
    return S_OK;
}

HRESULT WINAPI UiaRaiseAutomationPropertyChangedEvent(IRawElementProviderSimple *provider,
                                                      PROPERTYID id, VARIANT, VARIANT value)
{
    Write("property\t" + std::to_string(id) + '\t' + Name(provider) + '\t' + Value(value));
    return S_OK;
}

// The window's answer to a client's WM_GETOBJECT: noted, and nothing handed over (the recorder
// is in the program's own process and asks the providers directly).
LRESULT WINAPI UiaReturnRawElementProvider(HWND, WPARAM, LPARAM,
                                           IRawElementProviderSimple *provider)
{
    Write("root\t" + Name(provider));
    return 0;
}

HRESULT WINAPI UiaHostProviderFromHwnd(HWND, IRawElementProviderSimple **provider)
{
    if (provider)
        *provider = nullptr;
    return NotSupported;
}

HRESULT WINAPI UiaRaiseStructureChangedEvent(IRawElementProviderSimple *, int, int *, int)
{
    return S_OK;
}

HRESULT WINAPI UiaRaiseAsyncContentLoadedEvent(IRawElementProviderSimple *, int, double)
{
    return S_OK;
}

HRESULT WINAPI UiaRaiseTextEditTextChangedEvent(IRawElementProviderSimple *, int, SAFEARRAY *)
{
    return S_OK;
}

HRESULT WINAPI UiaRaiseActiveTextPositionChangedEvent(IRawElementProviderSimple *, void *)
{
    return S_OK;
}

HRESULT WINAPI UiaRaiseChangesEvent(IRawElementProviderSimple *, int, void *)
{
    return S_OK;
}

HRESULT WINAPI UiaDisconnectProvider(IRawElementProviderSimple *)
{
    return S_OK;
}

HRESULT WINAPI UiaDisconnectAllProviders()
{
    return S_OK;
}

HRESULT WINAPI UiaGetReservedNotSupportedValue(IUnknown **value)
{
    if (value)
        *value = nullptr;
    return E_NOTIMPL;
}

HRESULT WINAPI UiaGetReservedMixedAttributeValue(IUnknown **value)
{
    if (value)
        *value = nullptr;
    return E_NOTIMPL;
}

} // extern "C"

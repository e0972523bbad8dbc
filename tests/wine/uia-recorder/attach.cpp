// What a UI Automation client does first: asks a window for its root element with WM_GETOBJECT.
// Qt's Windows bridge stays silent until it has been asked once. The window is found by its title.
// Usage: uia-attach.exe TITLE   (exit code 0 when the window answered)
#include <windows.h>

#include <shellapi.h>

int main()
{
    int count = 0;
    wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments || count != 2)
        return 2;
    const HWND window = FindWindowW(nullptr, arguments[1]);
    if (!window)
        return 3;
    constexpr LPARAM RootObjectId = -25; // UiaRootObjectId
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, WM_GETOBJECT, 0, RootObjectId, SMTO_ABORTIFHUNG, 20000,
                             &result))
        return 4;
    return 0;
}

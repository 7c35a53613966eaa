#include "TForm1.h"

#include "BatchError.h"
#include "FormFit.h"
#include "SessionEnd.h"
#include "WindowTexts.h"
#include "WindowsText.h"

#include <commctrl.h>

#include <algorithm>
#include <utility>
#include <chrono>
#include <cstdio>
#include <optional>

namespace {

constexpr wchar_t kClass[] = L"TForm1";
constexpr wchar_t kFace[] = L"ＭＳ Ｐゴシック";

enum ControlId { kBtn0 = 100, kBtnUD00, kBtnUD01 };

// The face by name with the Japanese character set, so that where it is missing the system
// picks a Japanese face of its own rather than one without the glyphs.
HFONT japaneseFont(int pixels)
{
    return ::CreateFontW(-pixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, kFace);
}

bool isInput(const MSG &message)
{
    return (message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST) ||
           (message.message >= WM_MOUSEFIRST && message.message <= WM_MOUSELAST) ||
           (message.message >= WM_NCMOUSEMOVE && message.message <= WM_NCXBUTTONDBLCLK);
}

// The dots per inch of the monitor window is on (Windows 10 1607 on), else of the screen.
UINT dpiOf(HWND window)
{
    using DpiForWindow = UINT(WINAPI *)(HWND);
    static const auto forWindow =
        reinterpret_cast<DpiForWindow>(reinterpret_cast<void *>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (forWindow)
        if (const UINT dpi = forWindow(window))
            return dpi;
    const HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? UINT(dpi) : 96;
}

} // namespace

TForm1::TForm1(BatchEnvironment environment) : m_environment(std::move(environment))
{
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&controls);
    m_white = ::CreateSolidBrush(RGB(255, 255, 255));
    create();
}

TForm1::~TForm1()
{
    if (m_form)
        ::DestroyWindow(m_form);
    ::DeleteObject(m_formFont);
    ::DeleteObject(m_countFont);
    ::DeleteObject(m_white);
}

void TForm1::create()
{
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = windowProcedure;
    type.hInstance = instance;
    type.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    type.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1)); // bmpfill.rc
    type.lpszClassName = kClass;
    ::RegisterClassExW(&type);
    // Placed where it was designed; sized by layOut.
    m_form = ::CreateWindowExW(0, kClass, L"Form1", WS_OVERLAPPEDWINDOW, 352, 113, 204, 230, nullptr, nullptr, instance, this);
    if (!m_form)
        throw BatchError("Cannot create the window");

    constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
    constexpr DWORD kLabel = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
    Btn0 = control(L"BUTTON", L"execute", kBtn0, kButton);
    Label1 = control(L"STATIC", L"840X630 32bit画像(約2BM)", 0, kLabel);
    Label0 = control(L"STATIC", L"400", 0, kLabel);
    Label2 = control(L"STATIC", L"枚", 0, kLabel);
    BtnUD00 = control(L"BUTTON", L"↑", kBtnUD00, kButton);
    BtnUD01 = control(L"BUTTON", L"↓", kBtnUD01, kButton);
    PB0 = control(PROGRESS_CLASSW, L"", 0, WS_CHILD);
    const UINT dpi = dpiOf(m_form);
    layOut(dpi);
    // 204 x 230 with its frame, as designed at 96 dots per inch.
    ::SetWindowPos(m_form, nullptr, 0, 0, ::MulDiv(204, int(dpi), 96), ::MulDiv(230, int(dpi), 96),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    placeInsideWorkArea(m_form);
}

void TForm1::layOut(UINT dpi)
{
    // The form as designed at 96 dots per inch, drawn at the monitor's own: places and faces grow
    // with it, sharp, as the system draws its own windows.
    const auto scaled = [dpi](int length) { return ::MulDiv(length, int(dpi), 96); };
    const HFONT formFont = japaneseFont(scaled(12));
    const HFONT countFont = japaneseFont(scaled(16));
    const struct
    {
        HWND control;
        int left, top, width, height;
        HFONT font;
    } designed[] = {
        {Btn0, 56, 32, 75, 25, formFont},       {Label1, 24, 96, 139, 12, formFont},    {Label0, 72, 112, 34, 16, countFont},
        {Label2, 104, 112, 17, 16, countFont}, {BtnUD00, 80, 128, 17, 17, formFont}, {BtnUD01, 97, 128, 17, 17, formFont},
        {PB0, 24, 160, 150, 16, nullptr},
    };
    for (const auto &place : designed) {
        ::SetWindowPos(place.control, nullptr, scaled(place.left), scaled(place.top), scaled(place.width), scaled(place.height),
                       SWP_NOZORDER | SWP_NOACTIVATE);
        if (place.font)
            ::SendMessageW(place.control, WM_SETFONT, reinterpret_cast<WPARAM>(place.font), TRUE);
    }
    ::DeleteObject(std::exchange(m_formFont, formFont));
    ::DeleteObject(std::exchange(m_countFont, countFont));

    makeRoom(Label1, captionWidth(Label1, L"840X630 32bit画像(約2BM)"));
    int widest = 0; // every count the buttons can reach must show whole
    for (int count = ImageCount::kFewest; count <= ImageCount::kMost; count += ImageCount::kStep)
        widest = std::max(widest, captionWidth(Label0, std::to_wstring(count)));
    makeRoom(Label0, widest);
}

HWND TForm1::control(const wchar_t *kind, const wchar_t *caption, int id, DWORD style)
{
    return ::CreateWindowExW(0, kind, caption, style, 0, 0, 0, 0, m_form, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                             ::GetModuleHandleW(nullptr), nullptr);
}

int TForm1::run(int show)
{
    ::ShowWindow(m_form, show);
    ::UpdateWindow(m_form);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!::IsDialogMessageW(m_form, &message)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    return m_exitCode;
}

LRESULT CALLBACK TForm1::windowProcedure(HWND window, UINT message, WPARAM w, LPARAM l)
{
    if (message == WM_NCCREATE) {
        auto *form = static_cast<TForm1 *>(reinterpret_cast<CREATESTRUCTW *>(l)->lpCreateParams);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
        form->m_form = window;
    }
    auto *form = reinterpret_cast<TForm1 *>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    return form ? form->handle(message, w, l) : ::DefWindowProcW(window, message, w, l);
}

LRESULT TForm1::handle(UINT message, WPARAM w, LPARAM l)
{
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(w) == BN_CLICKED) {
            switch (LOWORD(w)) {
            case kBtn0:
                reportingFailures(&TForm1::Btn0Click);
                return 0;
            case kBtnUD00:
                reportingFailures(&TForm1::BtnUD00Click);
                return 0;
            case kBtnUD01:
                reportingFailures(&TForm1::BtnUD01Click);
                return 0;
            }
        }
        break;
    case WM_CTLCOLORSTATIC:
        // The labels are white, not the form's colour.
        ::SetBkColor(reinterpret_cast<HDC>(w), RGB(255, 255, 255));
        return reinterpret_cast<LRESULT>(m_white);
    case WM_SETCURSOR:
        if (m_busy) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
            return TRUE;
        }
        break;
    case WM_DPICHANGED: {
        // Moved to a monitor of another scale, or the scale changed: laid out again, in the place
        // and size the system proposes.
        layOut(HIWORD(w));
        const RECT &proposed = *reinterpret_cast<const RECT *>(l);
        ::SetWindowPos(m_form, nullptr, proposed.left, proposed.top, proposed.right - proposed.left, proposed.bottom - proposed.top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_ENDSESSION:
        // Windows may end the process as soon as this returns: a run first cuts its files, as the
        // Linux window does on SIGTERM, then ends with 129. A write stalled on a network volume is
        // not waited for beyond the time Windows gives.
        if (w && m_busy) {
            noteSessionEnd();
            (void)waitForFilesUnderWay(std::chrono::seconds(5));
        }
        return 0;
    case WM_CLOSE:
        if (m_busy)
            return 0; // the run ends first; its files are never left half written by a close
        break;
    case WM_DESTROY:
        ::PostQuitMessage(m_exitCode);
        m_form = nullptr;
        return 0;
    }
    return ::DefWindowProcW(m_form, message, w, l);
}

void TForm1::reportingFailures(void (TForm1::*handler)())
{
    try {
        (this->*handler)();
    } catch (const std::exception &failure) {
        showErrorBox(failure.what());
    }
}

void TForm1::showErrorBox(const std::string &message)
{
    ::MessageBoxW(m_form, wideFromUtf8(message).c_str(), L"bmpfill", MB_OK | MB_ICONERROR);
}

void TForm1::Btn0Click()
{
    const BatchOutcome outcome = runBatch(*this, m_environment, ImageCount::valueOf(readImageCount()));
    if (outcome.kind == BatchOutcome::Interrupted) {
        std::fprintf(stderr, "bmpfill: %s\n", describeInterruption(outcome).c_str());
        m_exitCode = 128 + outcome.signal;
        ::DestroyWindow(m_form);
        return;
    }
    if (const std::optional<WindowMessage> message = windowMessage(outcome)) {
        if (message->box == WindowMessage::Error) {
            showErrorBox(message->text);
        } else {
            // Modal to the whole application: the form is disabled while the box waits. OK only, no icon.
            ::MessageBoxW(m_form, wideFromUtf8(message->text).c_str(), wideFromUtf8(message->caption).c_str(), MB_OK);
        }
    }
}

void TForm1::BtnUD00Click()
{
    setImageCount(ImageCount::up(readImageCount()));
}

void TForm1::BtnUD01Click()
{
    setImageCount(ImageCount::down(readImageCount()));
}

void TForm1::setImageCount(int count)
{
    ::SetWindowTextW(Label0, std::to_wstring(count).c_str());
}

std::string TForm1::readImageCount() const
{
    std::wstring text(std::size_t(::GetWindowTextLengthW(Label0)) + 1, L'\0');
    text.resize(std::size_t(::GetWindowTextW(Label0, text.data(), int(text.size()))));
    return utf8FromWide(text);
}

void TForm1::busyOn()
{
    m_busy = true;
    ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
}

void TForm1::busyOff()
{
    m_busy = false;
    POINT at;
    ::GetCursorPos(&at);
    ::SetCursorPos(at.x, at.y); // has the window under the pointer set its own cursor again
    ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
}

void TForm1::progressStart(int maximum)
{
    ::SendMessageW(PB0, PBM_SETRANGE32, 0, maximum);
    ::SendMessageW(PB0, PBM_SETPOS, 0, 0);
    ::ShowWindow(PB0, SW_SHOW);
    m_stepsDone = 0;
}

void TForm1::progressStep()
{
    ++m_stepsDone;
}

void TForm1::progressFrame()
{
    // The run holds this thread while writers on others make the files, and comes here once a
    // frame whether files finish or the disk stalls: the bar takes the count, and the window
    // paints and answers the desktop, while what the user types or clicks meanwhile is dropped.
    ::SendMessageW(PB0, PBM_SETPOS, WPARAM(m_stepsDone), 0);
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            ::PostQuitMessage(int(message.wParam));
            return;
        }
        if (isInput(message))
            continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

void TForm1::progressHide()
{
    ::ShowWindow(PB0, SW_HIDE);
}

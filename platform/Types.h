// Basic types shared by every layer: rectangles, points, result codes, message numbers.
#pragma once

#include <cstdint>

// Gives the program a Win32-style vocabulary, so a backend can report events as messages, key
// codes and packed parameters. The SDL window, for one, turns mouse motion into WM_MOUSEMOVE with
// the frame position packed by MakeLParam, which the word readers can unpack. Rectangles are
// half-open: 0, 0, 640, 480 is 640 wide and contains x = 639 but not 640.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    // An inverted rectangle counts as empty too, though its Width or Height is then negative.
    bool Empty() const { return right <= left || bottom <= top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const Rect&) const = default;
};

struct Point {
    int x = 0, y = 0;
};

// Result codes of surface and display calls; 0 is success.
using HRESULT_T = int32_t;
constexpr HRESULT_T TB_OK = 0;
// The error codes have the top bit set, so as signed values they are negative.
constexpr HRESULT_T TB_ERR_SURFACELOST = static_cast<HRESULT_T>(0x887601C2u);
constexpr HRESULT_T TB_ERR_GENERIC = static_cast<HRESULT_T>(0x80004005u);
constexpr HRESULT_T TB_ERR_INVALIDPARAMS = static_cast<HRESULT_T>(0x80070057u);

// Window messages the program relies on, with their numeric values.
enum : uint32_t {
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_MOVE = 0x0003,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_ACTIVATEAPP = 0x001C,
    WM_NCHITTEST = 0x0084,
    WM_NCACTIVATE = 0x0086,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105,
    WM_IME_STARTCOMPOSITION = 0x010D,
    WM_IME_ENDCOMPOSITION = 0x010E,
    WM_IME_COMPOSITION = 0x010F,
    WM_SYSCOMMAND = 0x0112,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_MOUSEWHEEL = 0x020A,
    WM_POWERBROADCAST = 0x0218,
    WM_IME_NOTIFY = 0x0282,
    WM_IME_CHAR = 0x0286,
    WM_USER = 0x0400,
    // The program's own messages start just above WM_USER (1024), clear of the system's numbers.
    WM_APP_TOGGLE_SCREEN = 1025,
    WM_APP_SHOW_CURSOR = 1026,
    WM_APP_HIDE_CURSOR = 1027,
    WM_APP_MOUSEMOVE = 1028,
    WM_APP_LBUTTONUP = 1029,
    WM_APP_REDRAW = 1030,
    WM_APP_QUIT_CONFIRM = 1031,
    WM_APP_SAVE_SCREEN = 1032,
    WM_APP_LOAD_SCREEN = 1033,
    WM_APP_SETTINGS = 1034,
};

constexpr uint32_t SC_KEYMENU = 0xF100;
constexpr uint32_t PBT_APMQUERYSUSPEND = 0;
constexpr intptr_t BROADCAST_QUERY_DENY = 0x424D5144;
constexpr intptr_t HTCLIENT = 1;
constexpr intptr_t HTCAPTION = 2;

// IME composition flags carried in lParam of WM_IME_COMPOSITION.
constexpr intptr_t GCS_COMPSTR = 0x0008;
constexpr intptr_t GCS_CURSORPOS = 0x0080;
constexpr intptr_t GCS_RESULTSTR = 0x0800;

// Virtual-key codes.
enum : uint32_t {
    // Letters and digits have no names here: their codes are the ASCII values of 'A' to 'Z' and
    // '0' to '9'.
    VK_BACK = 8,
    VK_TAB = 9,
    VK_RETURN = 13,
    VK_SHIFT = 16,
    VK_CONTROL = 17,
    VK_MENU = 18,
    VK_ESCAPE = 27,
    VK_SPACE = 32,
    VK_PRIOR = 33,
    VK_NEXT = 34,
    VK_END = 35,
    VK_HOME = 36,
    VK_LEFT = 37,
    VK_UP = 38,
    VK_RIGHT = 39,
    VK_DOWN = 40,
    VK_SNAPSHOT = 44,
    VK_INSERT = 45,
    VK_DELETE = 46,
    VK_F1 = 112,
    VK_F2 = 113,
    VK_F3 = 114,
    VK_F4 = 115,
    VK_F5 = 116,
    VK_F6 = 117,
    VK_F7 = 118,
    VK_F8 = 119,
    VK_F9 = 120,
    VK_F10 = 121,
    VK_F11 = 122,
    VK_F12 = 123,
};

// Each half keeps 16 bits, and the step through uint32_t prevents sign extension into a 64-bit
// intptr_t: lo 5, hi -1 gives 0xFFFF0005.
inline intptr_t MakeLParam(int lo, int hi)
{
    return static_cast<intptr_t>(static_cast<uint32_t>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)));
}
// The int16_t cast restores the sign: 0xFFFF reads back as -1, so positions left of the frame
// survive.
inline int LoWordSigned(intptr_t v) { return static_cast<int16_t>(v & 0xFFFF); }
inline int HiWordSigned(intptr_t v) { return static_cast<int16_t>((v >> 16) & 0xFFFF); }
